// The layer check's program: it links every object of one host library with
// only the libraries below it, so a call up the layers is an undefined symbol.
int main() { return 0; }
