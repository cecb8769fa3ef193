/* A program that only ends with the exit code it was built with: the
   uninstaller's copy in the tests (21), and another user's program that
   would take its place (66). */
int main(void) { return QU_EXIT_CODE; }
