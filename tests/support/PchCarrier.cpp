// The program that carries the tests' precompiled header (tests/CMakeLists.txt):
// the header is built with an executable's flags, as the tests are.
int main() {
    return 0;
}
