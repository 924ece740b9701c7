#!/usr/bin/python3
# WebKitGTK, the engine of Safari, driven for the page's tests: one view,
# told what to do by JSON lines on standard input and answering each with
# one on standard output.
#
#   webkit_driver.py PROFILE DOWNLOADS
#
# PROFILE holds the view's storage, kept from run to run as a browser's
# profile; the storage features Safari 26 ships are turned on. A download
# goes into DOWNLOADS without a question.
#
# The requests: {"id", "op": "goto", "url"}, {"id", "op": "eval", "body"}
# (the body of an async function: its result, which it gives as a JSON
# text), {"id", "op": "choose", "paths"} (the files the next file chooser
# of the page takes) and {"id", "op": "quit"}. The answers: {"id", "ok":
# true, "value"} or {"id", "ok": false, "error"}; and, unasked,
# {"event": "download", "path"} as each download is whole.
import json
import os
import sys

import gi

gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

# What Safari 26 has of the storage APIs, which WebKitGTK leaves off.
FEATURES = ('FileSystem', 'FileSystemWritableStream', 'AccessHandle', 'StorageAPI', 'StorageAPIEstimate')


def answer(message):
    sys.stdout.write(json.dumps(message) + '\n')
    sys.stdout.flush()


class Driver:
    def __init__(self, profile, downloads):
        self.downloads = downloads
        self.chosen = []
        self.loading = None
        manager = WebKit2.WebsiteDataManager(base_data_directory=os.path.join(profile, 'data'),
                                             base_cache_directory=os.path.join(profile, 'cache'))
        context = WebKit2.WebContext(website_data_manager=manager)
        context.connect('download-started', self.download_started)
        settings = WebKit2.Settings()
        features = WebKit2.Settings.get_all_features()
        for index in range(features.get_length()):
            feature = features.get(index)
            if feature.get_identifier() in FEATURES:
                settings.set_feature_enabled(feature, True)
        self.view = WebKit2.WebView(web_context=context, settings=settings)
        self.view.connect('load-changed', self.load_changed)
        self.view.connect('run-file-chooser', self.run_file_chooser)
        self.window = Gtk.Window()
        self.window.set_default_size(1024, 768)
        self.window.add(self.view)
        self.window.show_all()

    def download_started(self, context, download):
        def destination(download, name):
            download.set_allow_overwrite(True)
            download.set_destination(os.path.join(self.downloads, name))
            return True
        download.connect('decide-destination', destination)
        download.connect('finished', lambda download: answer({'event': 'download',
                                                              'path': download.get_destination()}))

    def run_file_chooser(self, view, request):
        request.select_files(self.chosen)
        return True

    def load_changed(self, view, event):
        if event == WebKit2.LoadEvent.FINISHED and self.loading is not None:
            ident, self.loading = self.loading, None
            answer({'id': ident, 'ok': True, 'value': None})

    def evaluated(self, view, result, ident):
        try:
            value = view.call_async_javascript_function_finish(result)
            text = value.to_string() if not value.is_undefined() else 'null'
            answer({'id': ident, 'ok': True, 'value': json.loads(text)})
        except GLib.Error as error:
            answer({'id': ident, 'ok': False, 'error': error.message})

    def heard(self, request):
        ident = request.get('id')
        op = request.get('op')
        if op == 'goto':
            self.loading = ident
            self.view.load_uri(request['url'])
        elif op == 'eval':
            self.view.call_async_javascript_function(request['body'], -1, None, None, None, None,
                                                     self.evaluated, ident)
        elif op == 'choose':
            self.chosen = request['paths']
            answer({'id': ident, 'ok': True, 'value': None})
        elif op == 'quit':
            answer({'id': ident, 'ok': True, 'value': None})
            Gtk.main_quit()
        else:
            answer({'id': ident, 'ok': False, 'error': f'no such request: {op}'})

    def read(self, channel, condition):
        if condition & GLib.IO_IN:
            line = channel.readline()
            if line:
                self.heard(json.loads(line))
                return True
        Gtk.main_quit()
        return False


def main():
    if len(sys.argv) != 3:
        sys.stderr.write('usage: webkit_driver.py PROFILE DOWNLOADS\n')
        return 2
    driver = Driver(sys.argv[1], sys.argv[2])
    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP | GLib.IO_ERR, driver.read)
    answer({'event': 'ready'})
    Gtk.main()
    return 0


if __name__ == '__main__':
    sys.exit(main())
