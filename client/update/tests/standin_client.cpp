// A small program in place of a newer client, for the self-update's test against the real service.
#include <cstdio>

int main() {
  std::puts("stand-in client 2.4");
  return 0;
}
