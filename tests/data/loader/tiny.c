/* The source of aarch64.o and thumb.o, objects of machines other than x86:
     clang --target=aarch64-linux-gnu -O1 -c tiny.c -o aarch64.o
     clang --target=armv7-linux-gnueabihf -O1 -mthumb -c tiny.c -o thumb.o */
int twice(int x) { return x * 2; }
int pick(int x) { return x > 3 ? twice(x) : x; }
