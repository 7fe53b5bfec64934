// Names for the cases of parameterised tests, so that a failure names its
// row: `byName` takes a row's `name` field, `ByField<&Row::what>` another field
// that names the row, `NamedBy<&Row::field>` the row's number and a field
// that tells the row (a script, a path, an answer).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace pcbox::test {

// What gtest takes as a case name: letters, digits and '_' only.
inline std::string caseName(std::string_view text, size_t limit = 48) {
    std::string out;
    for (char c : text) {
        if (out.size() == limit) break;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += plain ? c : '_';
    }
    return out.empty() ? "empty" : out;
}

struct ByName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return caseName(info.param.name);
    }
};
inline constexpr ByName byName{};

// Names a case by a field of its row that is a name already (unique in its table).
template <auto Field>
struct ByField {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return caseName(std::string_view(info.param.*Field));
    }
};

template <auto Field>
struct NamedBy {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        // The number keeps names apart where two rows differ only in signs.
        return std::to_string(info.index) + "_" + caseName(std::string_view(info.param.*Field), 40);
    }
};

}  // namespace pcbox::test
