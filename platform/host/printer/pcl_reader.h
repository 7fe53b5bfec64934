// The syntax of PCL, read forward a byte at a time: text bytes, two-character
// escape sequences (ESC E), parameterised ones (ESC * b 0 m 8 0 W, each
// parameter handed over as a command of its own) and the binary data that a
// command's count announces. It keeps no more than the sequence being read,
// never reads past a count, and cuts what breaks the rules (a value field
// without end, parameters without end, a count past the limit) with a word
// to the handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pcbox::printer {

inline constexpr uint8_t kEsc = 0x1B;

struct PclCommand {
    uint8_t parameterized = 0;  // '!' to '/'
    uint8_t group = 0;          // '`' to '~', or 0 when the sequence has none
    uint8_t letter = 0;         // the parameter character, upper case
    int32_t value = 0;          // the value field's whole part, -32767 to 32767
    int32_t fraction = 0;       // its decimal places, in ten-thousandths
    bool signedValue = false;   // the field began with + or - (a relative value)
    // The command as one sequence, e.g. "ESC*b80W", for messages.
    std::string text() const;
};

enum class PclProblem {
    ValueTooLong,       // more characters in one value field than any command takes
    TooManyParameters,  // a combined sequence that does not end
    Broken,             // a byte that cannot stand in an escape sequence
    CountCut,           // a data count past PCL's 32767
    CutByEnd,           // the job ended inside a sequence
    DataCutByEnd,       // the job ended inside a command's data
};

class PclHandler {
public:
    virtual ~PclHandler() = default;
    virtual void text(uint8_t byte) = 0;      // any byte outside escape sequences
    virtual void escape(uint8_t letter) = 0;  // ESC and one character, '0' to '~'
    virtual void command(const PclCommand& command) = 0;
    // The data that the last command announced, in pieces as they arrive;
    // dataEnd comes after the last piece (also for a count of 0).
    virtual void data(const uint8_t* bytes, size_t size) = 0;
    virtual void dataEnd(int32_t received, int32_t announced) = 0;
    virtual void problem(PclProblem problem, const std::string& detail) = 0;
};

class PclReader {
public:
    static constexpr int kMaxValueCharacters = 32;
    static constexpr int kMaxParameters = 64;
    static constexpr int32_t kMaxCount = 32767;

    explicit PclReader(PclHandler& handler) : handler_(handler) {}

    void feed(const uint8_t* bytes, size_t size);
    // The job is over: a sequence or data in progress is cut.
    void end();

private:
    enum class State { Text, Escape, Group, Value, Data, Skip };

    void startParameter();
    bool valueCharacter(uint8_t c);
    void parameter(uint8_t c);
    void broken(uint8_t c);

    PclHandler& handler_;
    State state_ = State::Text;
    PclCommand current_;
    int valueLength_ = 0;
    int fractionDigits_ = 0;
    bool negative_ = false;
    bool inFraction_ = false;
    int parameters_ = 0;
    int32_t dataLeft_ = 0, dataAnnounced_ = 0;
    bool dataThenMore_ = false;  // a lower-case data parameter: the sequence goes on after its data
};

}  // namespace pcbox::printer
