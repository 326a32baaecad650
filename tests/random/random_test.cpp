#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fedorov.h"
#include "random/uniform_stream.h"

namespace {

// Nine significant digits tell any two single-precision values apart.
std::string nine_digits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

enum class Call { ran1, gauss1 };

struct Step {
    Call call;
    std::optional<int> set_state;  // assigned to seed just before the call
    const char *value;             // expected result to nine digits; nullptr: not checked
    std::optional<int> state_after;
};

struct Scenario {
    const char *name;
    std::vector<Step> steps;
};

std::ostream &operator<<(std::ostream &out, const Scenario &scenario) { return out << scenario.name; }

std::vector<Step> repeated(int times, Step step) { return std::vector<Step>(times, step); }

std::vector<Step> joined(std::vector<Step> first, const std::vector<Step> &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The stream built from the starting value 1, which states -1, 0 and INT_MIN
// and a positive state at the first draw of the process all lead to.
std::vector<Step> from_one(std::optional<int> set_state) {
    return {{Call::ran1, set_state, "0.415999353", 530511967},
            {Call::ran1, {}, "0.091964893", 2110010672},
            {Call::ran1, {}, "0.75641048", 1551901393}};
}

// Every scenario drives the exported seed, so it also checks that seed starts
// at -10 and carries the state between calls.
std::vector<Scenario> fresh_process_scenarios() {
    return {
        {"Ran1FromTheInitialSeed",
         {{Call::ran1, {}, "0.668422401", 1010152376},
          {Call::ran1, {}, "0.834156513", 1772753897},
          {Call::ran1, {}, "0.345721096", 486628401},
          {Call::ran1, {}, "0.159993574", 1145807831},
          {Call::ran1, {}, "0.360818833", 1106352968}}},
        {"Gauss1FromTheInitialSeed",
         {{Call::gauss1, {}, "0.961466551", 1772753897},
          {Call::gauss1, {}, "0.484600782", 1772753897},
          {Call::gauss1, {}, "-0.984220803", 1145807831},
          {Call::gauss1, {}, "-0.446593076", 1145807831}}},
        {"StateMinusOne", from_one(-1)},
        {"StateZero", from_one(0)},
        {"StateIntMin", from_one(INT_MIN)},
        {"PositiveStateAtTheFirstDraw", from_one(12345)},
        {"StateAtTheModulusStepsToZeroAndRebuilds",
         joined({{Call::ran1, {}, "0.668422401", 1010152376},
                 // The draw still hands out a table value; the 0 it leaves in
                 // the state asks the next draw for a rebuild.
                 {Call::ran1, 2147483647, "0.834156513", 0}},
                from_one({}))},
        {"Gauss1Ran1Gauss1ShareOneStream",
         {{Call::gauss1, {}, "0.961466551", 1772753897},
          {Call::ran1, {}, "0.345721096", 486628401},
          {Call::gauss1, {}, "0.484600782", 486628401},
          {Call::gauss1, {}, "-0.420617014", 1106352968}}},
        {"WaitingDeviateComesBeforeARebuild",
         {{Call::gauss1, {}, "0.961466551", 1772753897},
          {Call::gauss1, -10, "0.484600782", -10},
          {Call::gauss1, {}, "0.961466551", 1772753897}}},
        {"WaitingDeviateSurvivesARan1Rebuild",
         {{Call::gauss1, {}, "0.961466551", 1772753897},
          {Call::ran1, -10, "0.668422401", 1010152376},
          {Call::gauss1, {}, "0.484600782", 1010152376}}},
        // Uniforms 17 and 18 give r > 1; gauss1 must reject them and build
        // its deviates from 19 and 20, leaving the state of the 20th draw.
        {"Gauss1RejectsAPairOutsideTheCircle",
         joined(repeated(16, {Call::ran1, {}, nullptr, {}}), {{Call::gauss1, {}, "-0.408890724", 1300609030}})},
    };
}

}  // namespace

namespace {

// Runs the steps on seed and describes every mismatch.
std::string mismatches(const Scenario &scenario) {
    std::string report;
    for (std::size_t i = 0; i < scenario.steps.size(); i++) {
        const Step &step = scenario.steps[i];
        if (step.set_state) seed = *step.set_state;
        const float value = step.call == Call::ran1 ? ran1(&seed) : gauss1(&seed);
        const std::string call = "call " + std::to_string(i + 1) + ": ";
        if (step.value != nullptr && nine_digits(value) != step.value)
            report += call + "value " + nine_digits(value) + ", expected " + step.value + "\n";
        if (step.state_after && seed != *step.state_after)
            report +=
                call + "state " + std::to_string(seed) + ", expected " + std::to_string(*step.state_after) + "\n";
    }
    return report;
}

[[noreturn]] void exit_with(const std::string &report) {
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(report.empty() ? 0 : 1);
}

class FreshProcess : public testing::TestWithParam<Scenario> {};

// The generators' state lives as long as the process, so each scenario runs
// in a newly executed copy of this program (a "threadsafe" death-test child,
// which re-executes the binary instead of forking it) and finds the state as
// the loader leaves it. The child prints its mismatches and exits with 1.
TEST_P(FreshProcess, GivesTheExpectedStream) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with(mismatches(GetParam())), testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Generators, FreshProcess, testing::ValuesIn(fresh_process_scenarios()),
                         [](const testing::TestParamInfo<Scenario> &info) {
                             return std::string(info.param.name);
                         });

TEST(MinimalStandardStep, AgreesWithTheWideProductAndThePublishedCheckValue) {
    const std::int32_t modulus = fedorov::minimal_standard_modulus;
    for (std::int32_t x : {0, 1, 2, 127772, 127773, 127774, 16807, 1043618065, 2147483646}) {
        const auto wide = static_cast<std::int32_t>(16807LL * x % modulus);
        EXPECT_EQ(fedorov::minimal_standard_step(x), wide) << "x = " << x;
    }
    EXPECT_EQ(fedorov::minimal_standard_step(2147483647), 0);

    // Park and Miller's check: the 10000th value from 1.
    std::int32_t x = 1;
    for (int i = 0; i < 10000; i++) x = fedorov::minimal_standard_step(x);
    EXPECT_EQ(x, 1043618065);
}

// Passing, before every draw, the state whose successor is the extreme
// generator value fills the slots that are handed out with that value; within
// a few draws the stream settles on it.
TEST(Ran1, ExtremeGeneratorValuesGiveTheBoundsOfTheRange) {
    struct Case {
        int state_before_extreme;
        int extreme;
        double expected;
    };
    const Case cases[] = {
        {1407677000, 1, std::ldexp(1.0, -31)},
        // (2^31 - 2) / (2^31 - 1) rounds to 1 in single precision.
        {739806647, 2147483646, 1.0 - std::ldexp(1.0, -23)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(fedorov::minimal_standard_step(c.state_before_extreme), c.extreme);
        int state = -10;
        ran1(&state);
        float value = 0.0f;
        for (int i = 0; i < 64; i++) {
            state = c.state_before_extreme;
            value = ran1(&state);
        }
        EXPECT_EQ(static_cast<double>(value), c.expected);
    }
}

TEST(Ran1, LongStreamStaysInsideTheOpenIntervalWithUniformMoments) {
    const int draws = 1000000;
    const double smallest = std::ldexp(1.0, -31), largest = 1.0 - std::ldexp(1.0, -23);
    int state = -10;
    double sum = 0.0, sum_of_squares = 0.0;
    int outside = 0;
    for (int i = 0; i < draws; i++) {
        const double u = ran1(&state);
        if (!(u >= smallest && u <= largest)) outside++;
        sum += u;
        sum_of_squares += u * u;
    }
    EXPECT_EQ(outside, 0);
    const double mean = sum / draws;
    const double variance = sum_of_squares / draws - mean * mean;
    // Four standard errors: 1/12 for the mean, 1/180 for the variance.
    EXPECT_NEAR(mean, 0.5, 4.0 * std::sqrt(1.0 / 12.0 / draws));
    EXPECT_NEAR(variance, 1.0 / 12.0, 4.0 * std::sqrt(1.0 / 180.0 / draws));
}

TEST(Gauss1, LongStreamHasStandardNormalMoments) {
    const int draws = 1000000;
    int state = -10;
    double sum = 0.0, sum_of_squares = 0.0;
    int not_finite = 0;
    for (int i = 0; i < draws; i++) {
        const double z = gauss1(&state);
        if (!std::isfinite(z)) not_finite++;
        sum += z;
        sum_of_squares += z * z;
    }
    EXPECT_EQ(not_finite, 0);
    const double mean = sum / draws;
    const double variance = sum_of_squares / draws - mean * mean;
    EXPECT_NEAR(mean, 0.0, 4.0 * std::sqrt(1.0 / draws));
    EXPECT_NEAR(variance, 1.0, 4.0 * std::sqrt(2.0 / draws));
}

TEST(Randu, ReturnsTheRuntimeSequenceUnscaled) {
    std::srand(7);
    std::vector<int> expected(1000);
    for (int &value : expected) value = std::rand();
    std::srand(7);
    for (int value : expected) {
        const double drawn = randu();
        ASSERT_EQ(drawn, static_cast<double>(value));
    }
}

}  // namespace
