# Sourced by the stages that run a documented example as it stands: the
# fenced block that follows the line "<!-- example: NAME -->" in
# docs/library.md, the page of the library in C++, C and Python.
doc_block() {
  awk -v marker="<!-- example: $1 -->" '
    $0 == marker { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { exit }
    state == 2 { print }' docs/library.md
}
