/* A program that the signing test fails to sign. */
int main(void) { return 0; }
