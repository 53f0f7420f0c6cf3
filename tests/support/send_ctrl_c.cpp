// send_ctrl_c PID: Ctrl+C to the program PID and to nothing else, as a user pressing it in
// that program's own console. Windows sends Ctrl+C only to programs that share a console with
// the sender, so the sender is this small program, which joins that console and leaves the
// tests' own alone.
#include <windows.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    const auto pid = static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10));
    FreeConsole();
    if (!AttachConsole(pid))
        return 1;
    SetConsoleCtrlHandler(nullptr, TRUE); // this program stays
    return GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) ? 0 : 1;
}
