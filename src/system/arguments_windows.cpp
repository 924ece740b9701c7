/*
 * Rebuilds the argument words and the home folder as UTF-8 from Windows' wide strings. The text is
 * held in function statics, so the pointers handed out outlive the call. argumentWords is for one
 * call a run, since it appends to its vectors.
 */
#include "system/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string utf8Of(const wchar_t* word)
{
    // A length of -1 makes the count include the NUL: "abc" gives 4, an empty word 1, and 0 means
    // failure.
    const int size = WideCharToMultiByte(CP_UTF8, 0, word, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return std::string();
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, word, -1, text.data(), size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

}  // namespace

char** argumentWords(int argc, char** argv)
{
    // Kept for the whole run, as argv is.
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    int wideCount = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    if (wide == nullptr || wideCount != argc) {
        LocalFree(wide);
        return argv;  // the two splits disagree: keep the run-time library's
    }
    for (int i = 0; i < wideCount; ++i)
        words.push_back(utf8Of(wide[i]));
    LocalFree(wide);
    // Pointers are taken only once every word is in place: a growing vector moves its strings, and
    // a short string's characters move with it.
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers.data();
}

const char* homeFolder()
{
    // The next call overwrites the text an earlier pointer refers to.
    static std::string home;
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    home = profile != nullptr ? utf8Of(profile) : std::string();
    return home.empty() ? nullptr : home.c_str();
}

const char* homeFolderVariable()
{
    return "USERPROFILE";
}
