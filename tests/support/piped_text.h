// Text that a pipe would give the run engine: all of it at once, then its end.
#pragma once

#include <string>
#include <utility>

#include "platform/host/run_engine.h"

namespace pcbox::test {

class PipedText final : public TextInput {
public:
    explicit PipedText(std::string text) : text_(std::move(text)) {}
    std::string readAvailable(bool& ended) override { return readBlocking(ended); }
    std::string readBlocking(bool& ended) override {
        ended = true;
        return std::exchange(text_, "");
    }

private:
    std::string text_;
};

}  // namespace pcbox::test
