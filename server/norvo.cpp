// Norvo: the charter server's main program.
int main() { return 0; }
