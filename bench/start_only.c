/* What Wine costs a Windows program before and after its own work: start, write one line to
 * standard output, exit. The Windows program's time under Wine less this one's is its own.
 *   start-only.exe */
#include <stdio.h>

int main(void) {
  fputs("start only\r\n", stdout);
  return 0;
}
