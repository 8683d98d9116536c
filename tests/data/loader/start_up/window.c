/* A window program: the start-up calls the C library's main, which calls
   WinMain (wWinMain with -municode). */
#include <windows.h>

#ifdef UNICODE
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show) {
  MessageBoxW(NULL, command_line, L"window", MB_OK);
#else
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  MessageBoxA(NULL, command_line, "window", MB_OK);
#endif
  return instance == previous ? show : 0;
}
