/* A static function and the external ones that call it.  Built for 32-bit
   Windows with mingw-w64, the static one gets a COFF function symbol of storage
   class STATIC with an auxiliary record (as in Wine's DLLs); it is a function
   of the program like the others. */
static __attribute__((noinline)) int scaled(int x) { return x * 3 + 1; }

__attribute__((noinline)) int twice_scaled(int x) { return scaled(x) + scaled(x + 1); }

int main(void) { return twice_scaled(2); }
