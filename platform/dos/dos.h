// The DOS kernel: INT 20h-2Fh, the memory arena, processes, files, drives
// and devices. Programs reach it through INT 21h only; the session and the
// tests use the public part below to map drives and run programs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/cpu.h"
#include "common/dos_errors.h"
#include "common/program.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/file_table.h"
#include "platform/dos/host_drive.h"
#include "platform/dos/memory_arena.h"
#include "platform/machine/callback.h"

namespace pcbox {

class Machine;
class Console;
using pcsys::FarPtr;
using pcsys::Regs;

enum class TerminationType : uint8_t { Normal = 0, CtrlC = 1, CriticalError = 2, Resident = 3 };

struct Termination {
    TerminationType type = TerminationType::Normal;
    uint8_t code = 0;
};

namespace doserr = pcsys::doserr;

class Dos : public MachinePart {
public:
    // Where DOS keeps its data: its own segment below the arena.
    static constexpr uint16_t kDataSegment = 0x0080;
    // The longest command line: the PSP's 127 bytes hold it and its CR.
    static constexpr size_t kLongestCommandTail = 126;
    static constexpr uint16_t kFirstMcb = 0x0100;
    static constexpr uint16_t kMemoryTop = 0xA000;  // 640 KiB
    // Offsets in the data segment.
    static constexpr uint16_t kIdleFragment = 0x0100;     // CMP [crit],0 / JNZ / INT 28h
    static constexpr uint16_t kCriticalSection = 0x0120;  // the DOS 2.x critical-section byte
    static constexpr uint16_t kInDos = 0x0121;
    static constexpr uint16_t kScratch = 0x0130;      // 14 bytes DOS uses for itself
    static constexpr uint16_t kListOfLists = 0x0140;  // first MCB word just before it
    static constexpr uint16_t kNulHeader = kListOfLists + 0x22;
    static constexpr uint16_t kConHeader = 0x0180;
    static constexpr uint16_t kAuxHeader = 0x0192;
    static constexpr uint16_t kPrnHeader = 0x01A4;
    static constexpr uint16_t kLpt1Header = 0x01B6;
    static constexpr uint16_t kClockHeader = 0x01C8;
    // The ports with nothing behind them, 18 bytes each from here.
    static constexpr uint16_t kLpt2Header = 0x01DA;
    static constexpr uint16_t kLpt3Header = 0x01EC;
    static constexpr uint16_t kCom1Header = 0x01FE;
    static constexpr uint16_t kCom2Header = 0x0210;
    static constexpr uint16_t kCom3Header = 0x0222;
    static constexpr uint16_t kCom4Header = 0x0234;
    // Exit codes of programs that DOS itself ends (their AH tells why).
    static constexpr uint8_t kBreakExitCode = 255;
    static constexpr uint8_t kAbortExitCode = 255;
    // exec's result when the program could not be loaded: minus the DOS error.
    static constexpr int kLoadFailedNoMemory = -doserr::kNoMemory;
    static constexpr int kDriveCount = 26;  // A: to Z:

    explicit Dos(Machine& machine);
    ~Dos() override;
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // ---- Drives
    // Maps a drive letter to a host directory; false with a message when the
    // letter or the directory is not usable.
    bool mapDrive(char letter, const std::filesystem::path& directory, std::string& error);
    HostDrive* drive(char letter);
    void setCurrentDrive(int drive);  // 0 = A:; an unmapped drive is ignored
    int currentDrive() const { return currentDrive_; }

    // ---- Processes
    // Loads and runs a program as a child of the current process; its exit
    // code (0..255), or a negative DOS error when it could not be loaded.
    int exec(const pcsys::DosProgram& program, std::string_view commandTail);
    Termination lastTermination() const { return lastTermination_; }
    uint16_t currentPsp() const { return currentPsp_; }
    uint16_t rootPsp() const { return rootPsp_; }
    // Handle 1 to the host's standard output also shows on the screen, as a
    // person watching sees it; the host gets UTF-8 with LF line ends, or with
    // dosBytes the program's own bytes (code page 437, CR LF).
    void setHostStdio(bool stdinFromHost, bool stdoutToHost, bool dosBytes = false);
    // Whether a program wrote anything to the host's standard output through handle 1.
    bool wroteToHostStdout() const { return wroteToHostStdout_; }
    // Writes out a CR held back to see whether an LF follows (at the end of a run).
    void flushHostStdout();

    // ---- Addresses a resident program looks for
    static constexpr FarPtr inDosAddress() { return FarPtr{kInDos, kDataSegment}; }
    static constexpr FarPtr criticalSectionAddress() { return FarPtr{kCriticalSection, kDataSegment}; }
    static constexpr FarPtr listOfLists() { return FarPtr{kListOfLists, kDataSegment}; }

    FileTable& files() { return files_; }
    Machine& machine() { return machine_; }

    // ---- Used by the kernel's own parts
    void int21(Regs& r);
    // Raises INT 24h and returns the caller's answer, Abort ending the program.
    CriticalAction raiseCriticalError(const CriticalError& error);
    // The BREAK key was seen: "^C", then INT 23h; returns when the handler
    // lets the call go on, else ends the program.
    void breakHit();
    // Ends the current program; never returns (unwinds to exec).
    [[noreturn]] void terminate(TerminationType type, uint8_t code, uint16_t keepParagraphs = 0);
    // The system entry behind a handle of the current process.
    OpenFile* handleFile(int handle, int* entry = nullptr);
    // Device-level I/O for handles, used by the console functions too.
    int readHandle(int handle, FarPtr buffer, uint16_t count, uint16_t& done);
    int writeHandle(int handle, FarPtr buffer, uint16_t count, uint16_t& done);
    int writeHandleBytes(int handle, const uint8_t* data, uint16_t count, uint16_t& done);
    Console& console() { return *console_; }

private:
    class TransferBuffer;
    std::vector<uint8_t> transfer_;  // TransferBuffer's, in file_calls.cpp
    bool transferInUse_ = false;
    uint64_t diskWrites_ = 0;  // writes and truncations of disk files, through any entry
    // A resolved DOS path on a mapped drive.
    struct Resolved {
        HostDrive* drive = nullptr;
        int driveIndex = 0;
        std::vector<std::string> directory;  // canonical names from the root
        std::string name;                    // final component ("" for none)
        bool wildcards = false;
        DeviceKind device = DeviceKind::None;
    };

    // The drive of an index (0 = A:); nullptr for one out of range or not mapped.
    HostDrive* driveAt(int index) const;
    // The index a drive number of a call names: 0 the current drive, 1 A:, 2 B: ...
    int driveOfNumber(uint8_t number) const { return number == 0 ? currentDrive_ : number - 1; }
    void installData();
    void installHandlers();
    void createRootProcess();
    std::string readString(FarPtr at, size_t limit = 128);
    int resolve(std::string_view text, bool allowWildcards, Resolved& out);
    // Raises the critical error of a drive that is not ready (or write-
    // protected, for writes) until it goes away: 0 to go on, 83 when the
    // answer was Fail, -1 when it was Ignore.
    int diskAccess(HostDrive& d, int driveIndex, bool writing, uint8_t area, bool ignorable);
    // How far a file of that size may grow towards newEnd: what its drive still has is claimed.
    static int64_t growFile(HostDrive* drive, int64_t size, int64_t newEnd);
    int openDevice(DeviceKind kind, uint8_t access, int& handle);
    int installHandle(const OpenFile& file, int& handle);
    int diskRead(OpenFile& f, uint8_t* data, uint16_t count, uint16_t& done);
    int diskWrite(OpenFile& f, const uint8_t* data, uint16_t count, uint16_t& done);
    // The host position and size of a disk file, from what the DOS knows when it can.
    int64_t filePosition(OpenFile& f);
    int64_t knownFileSize(OpenFile& f);
    int deviceWrite(OpenFile& f, const uint8_t* data, uint16_t count, uint16_t& done);
    int deviceRead(OpenFile& f, uint8_t* data, uint16_t count, uint16_t& done);
    int printerWrite(OpenFile& f, const uint8_t* data, uint16_t count, uint16_t& done);
    // What handle 1's bytes become on the host's standard output.
    std::string hostStdoutText(const uint8_t* data, uint16_t count);
    static bool writeAll(int fd, std::string_view text);

    // INT 21h: a row per function (int21Services, in dos.cpp); a function
    // that DOS answers outside its critical part leaves InDOS alone.
    struct Int21Service {
        void (*run)(Dos&, Regs&) = nullptr;  // null: not served
        bool entersDos = true;
    };
    static const std::array<Int21Service, 256>& int21Services();
    // A call that returns a DOS error (0 for none) gives it in AX and the carry flag.
    template <int (Dos::*Call)(Regs&)>
    static void withError(Dos& dos, Regs& r) {
        failWith(r, (dos.*Call)(r));
    }
    static void failWith(Regs& r, int error);
    void selectDrive(Regs& r);
    void version(Regs& r);
    void breakAndBootDrive(Regs& r);
    void lastChildCode(Regs& r);
    int allocateMemory(Regs& r);
    int releaseMemory(Regs& r);
    int resizeMemory(Regs& r);
    int create(Regs& r);
    int open(Regs& r);
    int close(Regs& r);
    int read(Regs& r);
    int write(Regs& r);
    int remove(Regs& r);
    int seek(Regs& r);
    int attributes(Regs& r);
    int ioctl(Regs& r);
    int duplicate(Regs& r);
    int forceDuplicate(Regs& r);
    int makeDirectory(Regs& r);
    int removeDirectory(Regs& r);
    int changeDirectory(Regs& r);
    int currentDirectory(Regs& r);
    int freeSpace(Regs& r);
    int findFirst(Regs& r);
    int findNext(Regs& r);
    int searchFrom(FarPtr dta, uint32_t index);

    // Processes.
    uint16_t buildEnvironment(const std::string& programPath, int& error);
    void buildPsp(uint16_t psp, uint16_t parent, uint16_t top, uint16_t environment, std::string_view tail);
    void closeAllHandles(uint16_t psp);
    // Drops a handle's reference to its system entry; the last one of the
    // printer ends the print job.
    void releaseFile(int entry);
    void endProcess(uint16_t psp, uint16_t parent, bool resident, uint16_t keepParagraphs);

    Machine& machine_;
    std::vector<Callback> entries_;  // INT 20h-2Fh and the CP/M call
    arena::MemoryArena arena_;
    FileTable files_;
    std::unique_ptr<Console> console_;
    std::array<std::unique_ptr<HostDrive>, kDriveCount> drives_;
    int currentDrive_ = 2;
    uint16_t rootPsp_ = 0;
    uint16_t currentPsp_ = 0;
    FarPtr dta_{};
    Termination lastTermination_{};
    bool terminationFresh_ = false;
    bool breakChecking_ = false;
    bool verify_ = false;
    bool hostStdin_ = false;
    bool hostStdout_ = false;
    bool wroteToHostStdout_ = false;
    bool hostStdoutDosBytes_ = false;
    bool hostStdoutCr_ = false;  // a CR was written last; the host has not got it yet
    int execDepth_ = 0;
    FarPtr execReturn_{};
    // Directory searches in progress: a DTA holds an index into this list.
    struct SearchedDirectory {
        int drive = 0;
        std::vector<std::string> directory;
        uint32_t generation = 0;
        std::vector<DirEntry> entries;
        bool loaded = false;
        uint16_t serial = 0;  // which loading of the slot a search's DTA belongs to
    };
    std::vector<SearchedDirectory> searched_;
    uint16_t nextSearchSlot_ = 0;
    uint16_t nextSearchSerial_ = 0;
};

}  // namespace pcbox
