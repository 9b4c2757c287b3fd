// The tests' precompiled headers are made with this program (see the top CMakeLists.txt).
int main() { return 0; }
