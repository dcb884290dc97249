// Application entry. Replaced by the full start-up once the shell exists.
int main() { return 0; }
