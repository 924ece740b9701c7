#!/usr/bin/env bash
# The Windows libraries, as tools/build-libraries.sh windows PREFIX builds
# them: kept under its earlier name for the scripts that call it so.
#
#   tools/build-windows-libraries.sh PREFIX
exec "$(dirname "$0")/build-libraries.sh" windows "$@"
