#!/bin/sh
# Usage: no_stray_output.sh SOURCE_DIR
# Fails, listing the lines, when the library's sources write to the standard
# streams anywhere but in the message sink's default writer, or end the
# process anywhere but in the one place kept for the record operations called
# directly. Line comments are ignored.
set -u
cd "$1" || exit 2

output='\b(stderr|stdout|STDERR_FILENO|STDOUT_FILENO)\b|std::(cerr|cout|clog)\b|<iostream>|\b(printf|vprintf|puts|putchar|perror)[[:space:]]*\('
leaving='\b(abort|exit|_Exit|quick_exit|terminate)[[:space:]]*\(|\bassert[[:space:]]*\(|<cassert>|<assert\.h>'

# search PATTERN ALLOWED_FILE: the matching lines of every other file.
search() {
    find . -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) |
        sort | while read -r file; do
            [ "$file" = "$2" ] && continue
            sed -e 's://.*$::' "$file" | grep -nE "$1" | sed -e "s|^|$file:|"
        done
}

stray_output=$(search "$output" ./base/stderr_writer.cpp)
stray_exit=$(search "$leaving" ./base/process_end.cpp)
status=0
if [ -n "$stray_output" ]; then
    echo "Writes to the standard streams outside base/stderr_writer.cpp (use fedorov::emit_message):"
    echo "$stray_output"
    status=1
fi
if [ -n "$stray_exit" ]; then
    echo "Ways out of the process outside base/process_end.cpp:"
    echo "$stray_exit"
    status=1
fi
[ $status -eq 0 ] && echo "No stray output and no stray exit in $1"
exit $status
