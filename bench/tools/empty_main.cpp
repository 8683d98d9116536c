// The empty C++ program that `qtrell --version` is measured against: built
// with the same compiler, flags and standard library, it does nothing.
int main() { return 0; }
