// The floor of bench/startup.sh: a C++ program that does nothing, built with
// the tool's flags.
int main() { return 0; }
