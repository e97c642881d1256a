#!/usr/bin/env bash
# Fails when code outside the platform units includes an operating system's own headers. The desktop code
# (single/, batch/, shell/), the CLI and the engine reach the system only through engine/FileIo.h, Collation.h and
# Encoding.h, whose platform units (FileIo.cpp, Collation.cpp, EncodingIcu.cpp; *Windows.cpp) are the exceptions,
# together with the CLI's entry point, which takes the Windows command line.
set -euo pipefail
cd "$(dirname "$0")/.."
posix='unistd\.h|fcntl\.h|dirent\.h|pthread\.h|dlfcn\.h|termios\.h|poll\.h|spawn\.h|pwd\.h|grp\.h|sys/[a-z_]+\.h'
windows='windows\.h|winbase\.h|shellapi\.h|io\.h|direct\.h|process\.h'
exceptions='^(engine/FileIo\.cpp|engine/Collation\.cpp|engine/EncodingIcu\.cpp|engine/[A-Za-z]+Windows\.cpp|cli/main\.cpp):'
found="$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($posix|$windows)>" \
    --include='*.cpp' --include='*.h' engine cli single batch shell | grep -vE "$exceptions" || true)"
if [ -n "$found" ]; then
    echo "Platform headers outside the platform units:" >&2
    echo "$found" >&2
    exit 1
fi
