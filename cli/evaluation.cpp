/*
 * Evaluates a design the user gives against the optimum. Lines of a design file are matched to
 * candidates by bringing both texts to one canonical form, which yields candidate numbers and
 * subjects; target items become parameter indices with percentages. The evaluation then computes
 * information, precision, criterion efficiency and determinant for the given design, repeats the
 * information and precision for the optimum at the same cost, and derives from each the subjects
 * that would meet the targets. Bad input and library failures end in Failure, except that a given
 * design which does not identify the parameters gets an efficiency of 0.
 */
#include "evaluation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "exit_codes.h"
#include "number_text.h"

namespace fedorov_cli {

namespace {

// The whole text as a finite double.
bool finite_number(const std::string &text, double &value) {
    // An empty text needs its own test: strtod would consume nothing, end would equal the text's
    // end, and it would pass as 0.
    if (text.empty()) return false;
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed, so "4h" fails, and isfinite turns away "inf", "nan" and an
    // overflow such as "1e999". value is already overwritten when this returns false.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// The casts to unsigned char are needed because isspace is undefined for negative char values, as
// non-ASCII names may hold. A text of blanks gives an empty string.
std::string trimmed(const std::string &text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) a++;
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) b--;
    return text.substr(a, b - a);
}

// Samples in words ("[arm] C: 0.5 2; E: 4"), read back to one form: the arm,
// then each response's times in increasing order, %g, the responses by name.
// Returns false with why when the text is not of that form; a last word that
// is no number and no response (a unit: "h") is left out.
bool canonical_samples(const std::string &text, std::string &canonical, std::string &why) {
    std::string rest = trimmed(text), arm;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) {
            why = "an arm's name opens with [ and has no ]";
            return false;
        }
        // substr takes a length: in "[A] 1 4" close is 2, so one character from position 1 gives
        // "A".
        arm = trimmed(rest.substr(1, close - 1));
        rest = rest.substr(close + 1);
    }
    std::vector<std::pair<std::string, std::vector<double>>> responses;
    std::stringstream segments(rest);
    std::string segment;
    // One pass per response. Reading the last segment runs into the end of the text and sets eof,
    // which the test for a unit below relies on.
    while (std::getline(segments, segment, ';')) {
        std::string name;
        const size_t colon = segment.find(':');
        if (colon != std::string::npos) {
            name = trimmed(segment.substr(0, colon));
            segment = segment.substr(colon + 1);
        }
        // Commas count as blanks, so "0.5,2" and "0.5 2" read alike.
        for (char &c : segment)
            if (c == ',') c = ' ';
        std::stringstream words(segment);
        std::vector<std::string> tokens;
        std::string word;
        while (words >> word) tokens.push_back(word);
        std::vector<double> times;
        for (size_t i = 0; i < tokens.size(); i++) {
            double t;
            // A word that is no number passes only at the very end of the text: "C: 1; E: 4 h" is
            // accepted, while "C: 1 h; E: 4" is refused because eof is still false after the first
            // segment.
            if (finite_number(tokens[i], t)) {
                times.push_back(t);
            } else if (i + 1 != tokens.size() || !segments.eof()) {
                why = "\"" + tokens[i] + "\" is not a sampling time";
                return false;
            }
        }
        if (times.empty()) {
            why = "no sampling time";
            return false;
        }
        // Sorting gives "8 0.5 2" and "0.5 2 8" the same key; repeated times are kept.
        std::sort(times.begin(), times.end());
        responses.emplace_back(name, times);
    }
    if (responses.empty()) {
        why = "no sampling time";
        return false;
    }
    std::sort(responses.begin(), responses.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // "[A] E: 4; C: 2 0.5" becomes "[A]; C: 0.5 2; E: 4". Nameless times without an arm start with
    // a blank, which is why the messages trim the key. %g keeps six significant digits, so times
    // that differ only beyond those compare equal.
    canonical = arm.empty() ? "" : "[" + arm + "]";
    for (const auto &[name, times] : responses) {
        canonical += canonical.empty() ? "" : "; ";
        if (!name.empty()) canonical += name + ":";
        for (double t : times) canonical += formatted(" %g", t);
    }
    return true;
}

// The subjects at the line's start, with "subjects" and ":" after them.
bool read_subjects(std::string &line, double &subjects) {
    // line is rewritten only on success and then holds just the samples: "12 subjects: [A] C: 1 4"
    // gives 12 and "[A] C: 1 4".
    std::stringstream words(line);
    std::string first;
    if (!(words >> first)) return false;
    // In "30: 0.5 2" the colon is part of the first word and would make the number unreadable.
    if (!first.empty() && first.back() == ':') first.pop_back();
    if (!finite_number(first, subjects)) return false;
    std::string rest;
    std::getline(words, rest);
    rest = trimmed(rest);
    // The plural comes first because "subject" is its prefix and would leave a stray "s" before
    // the samples.
    for (const char *word : {"subjects", "subject"})
        if (rest.compare(0, std::string(word).size(), word) == 0) {
            rest = trimmed(rest.substr(std::string(word).size()));
            break;
        }
    if (!rest.empty() && rest[0] == ':') rest = trimmed(rest.substr(1));
    line = rest;
    return true;
}

// The D-type value of a criterion's figures per unit cost, and the
// efficiency of one value against another.
double efficiency_of(int kind, double value, double optimum, int p, int interest) {
    // The A value is a negative trace, so the optimum goes on top: -2 / -2.5 = 0.8. The other
    // values are on a log scale: a difference of -0.4 with p = 4 gives exp(-0.1), about 0.905. Ds
    // divides by interest instead of p.
    switch (kind) {
    case FEDOROV_CRITERION_A:
        return optimum / value;  // -tr(W M*^-1) / -tr(W M^-1)
    case FEDOROV_CRITERION_DS:
        return std::exp((value - optimum) / interest);
    default:
        return std::exp((value - optimum) / p);
    }
}

// The library's messages left out while a design that may be singular is
// evaluated: the evaluation says so in its own words.
extern "C" void ignore_message(void *, const char *) {}
// The destructor sets a null handler on return and on a throw alike. The handler in place before
// is not saved, so these objects must not be nested: the end of the inner one would also end the
// outer one's silence.
class QuietMessages {
public:
    QuietMessages() { fedorov_set_message_handler(ignore_message, nullptr); }
    ~QuietMessages() { fedorov_set_message_handler(nullptr, nullptr); }
    // No copies, since a copy's destructor would reset the handler while the original is still in
    // use.
    QuietMessages(const QuietMessages &) = delete;
    QuietMessages &operator=(const QuietMessages &) = delete;
};

}  // namespace

std::vector<EvaluatedProtocol> read_design_file(const std::string &path, int ncand,
                                                const std::function<std::string(int)> &label) {
    std::ifstream in(path);
    if (!in)
        throw Failure(exit_bad_file, "--evaluate " + path +
                                         ": the file cannot be opened; give a design file: one protocol a line, "
                                         "its subjects then its sampling times");
    std::map<std::string, int> by_samples;  // -1: more than one candidate
    for (int c = 1; c <= ncand; c++) {
        std::string canonical, why;
        // A label that cannot be read leaves its candidate out of the map, so no line of the file
        // can match it.
        if (!canonical_samples(label(c), canonical, why)) continue;
        // emplace keeps the first entry, so a second candidate with the same key turns it into -1.
        // The ambiguity is an error only if a line asks for those samples.
        auto [at, inserted] = by_samples.emplace(canonical, c);
        if (!inserted) at->second = -1;
    }
    std::vector<EvaluatedProtocol> protocols;
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        const std::string where = path + ", line " + std::to_string(number) + ": ";
        const size_t hash = line.find('#');
        // Cut before the blank test, so a line holding only a comment is skipped, while number
        // still counts it for the messages.
        if (hash != std::string::npos) line.erase(hash);
        if (trimmed(line).empty()) continue;
        EvaluatedProtocol p;
        // This takes the subjects off line, so it must run before canonical_samples, which would
        // read them as a time. Fractions of a subject are accepted, zero is not.
        if (!read_subjects(line, p.subjects) || !(p.subjects > 0.0))
            throw Failure(exit_bad_file, where +
                                             "expected the protocol's subjects, a positive number, then its "
                                             "sampling times (for example \"30  0.5 2 8 24\")");
        std::string canonical, why;
        if (!canonical_samples(line, canonical, why))
            throw Failure(exit_bad_file, where + why +
                                             "; write the samples as the program prints them (\"0.5 2 8 "
                                             "24\", \"C: 0.5 4; E: 4 12\", \"[arm] 1 4 12\")");
        const auto found = by_samples.find(canonical);
        if (found == by_samples.end())
            throw Failure(exit_bad_file, where + "no candidate has the samples \"" + trimmed(canonical) +
                                             "\"; a protocol must be one of the candidates (its times on the "
                                             "sampling grid, its number of samples allowed, its arm named with "
                                             "[arm] when there are several)");
        if (found->second < 0)
            throw Failure(exit_bad_file, where + "the samples \"" + trimmed(canonical) +
                                             "\" are those of several candidates; name the arm with [arm]");
        p.candidate = found->second;
        p.label = label(p.candidate);
        // Two lines with the same samples stay two protocols and are evaluated as separate
        // entries.
        protocols.push_back(p);
    }
    if (protocols.empty())
        throw Failure(exit_bad_file, "--evaluate " + path +
                                         ": no protocol; write one a line, its subjects then its sampling times");
    return protocols;
}

// With the names CL and V, "V=20" gives {1, 20}, and a bare "30" gives {0, 30} and {1, 30}. These
// indices start at 0, unlike candidate numbers. A parameter may be targeted twice; the stricter
// percentage then decides the subjects.
std::vector<Target> parse_targets(const std::vector<std::string> &items, const std::vector<std::string> &names) {
    std::vector<Target> targets;
    for (const std::string &item : items) {
        const size_t equals = item.find('=');
        double percent;
        const std::string value = equals == std::string::npos ? item : item.substr(equals + 1);
        if (!finite_number(value, percent) || !(percent > 0.0))
            throw Failure(
                exit_bad_arguments,
                "--target-rse: \"" + item + "\": give NAME=PERCENT or PERCENT, a positive number of per cent");
        if (equals == std::string::npos) {
            for (size_t k = 0; k < names.size(); k++) targets.push_back({static_cast<int>(k), percent});
            continue;
        }
        const std::string name = item.substr(0, equals);
        const auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end()) {
            std::string list;
            for (const std::string &n : names) list += (list.empty() ? "" : ", ") + n;
            throw Failure(exit_bad_arguments,
                          "--target-rse: \"" + name + "\" is not a parameter's name (they are " + list + ")");
        }
        targets.push_back({static_cast<int>(at - names.begin()), percent});
    }
    return targets;
}

// Standard errors fall with the square root of the subjects, so a target needs n0 times (rse /
// percent) squared, and the most demanding one decides. With 30 subjects, an RSE of 25 and a
// target of 20, that is 30 * 1.5625 = 46.875, hence 47.
long long subjects_for_targets(double n0, const std::vector<double> &rse, const std::vector<Target> &targets) {
    double ratio = 0.0;
    for (const Target &t : targets) {
        const double r = rse[static_cast<size_t>(t.parameter)] / t.percent;
        ratio = std::max(ratio, r * r);
    }
    // Targets already met with room to spare give a ratio below 1 and so fewer than n0 subjects;
    // an empty list gives 0.
    const double n = n0 * ratio;
    // The rounding of the RSEs must not ask for one subject more.
    return static_cast<long long>(std::ceil(n * (1.0 - 1e-12)));
}

Evaluation evaluate_design(const fedorov_candidates *cands, const fedorov_criterion *criterion,
                           const std::vector<EvaluatedProtocol> &protocols, const std::vector<int> &optimum,
                           const std::vector<double> &optimum_frequencies, const std::vector<double> &values,
                           const std::vector<Target> &targets, int threads) {
    Evaluation e;
    e.given = true;
    e.protocols = protocols;
    e.targets = targets;
    const int p = fedorov_candidates_npar(cands);
    const PROTOC *records = fedorov_candidates_records(cands);
    const double budget = fedorov_candidates_budget(cands);
    std::vector<int> numbers;
    std::vector<double> subjects;
    for (const EvaluatedProtocol &ep : protocols) {
        numbers.push_back(ep.candidate);
        subjects.push_back(ep.subjects);
        e.subjects += ep.subjects;
        // Subjects are rounded to whole ones before they are multiplied by the samples each gives.
        // Candidate numbers start at 1, the records at 0.
        e.samples += static_cast<long long>(std::llround(ep.subjects)) * records[ep.candidate - 1].ntps;
    }
    const int n = static_cast<int>(numbers.size());
    // Lives until the function returns or throws, so it covers the library calls below, those for
    // the precision included.
    const QuietMessages quiet;
    e.fisher.assign(static_cast<size_t>(p) * (p + 1) / 2, 0.0);
    // This call also fills e.cost, on which the shares, the determinant's scale and the optimum's
    // subjects depend, so it comes before them.
    int status = fedorov_subjects_information(cands, n, numbers.data(), subjects.data(), e.fisher.data(), &e.cost);
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status), "the design's information could not be computed (status " +
                                                       std::to_string(status) + ", see the message above)");
    e.precision = predicted_precision(p, e.fisher, values);

    // The design's shares of its own cost, against the optimum's of the
    // budget: both are designs of the set's scale.
    std::vector<double> shares;
    // If 10 subjects cost 4 each and 20 cost 3 each, a total of 100 gives shares of 0.4 and 0.6.
    for (int i = 0; i < n; i++)
        shares.push_back(subjects[i] * fedorov_candidates_cost(cands, numbers[i]) / e.cost);
    fedorov_criterion d_criterion;
    fedorov_criterion_init(&d_criterion);
    // Both designs are judged by this same criterion, the library's initial one when none is
    // given; otherwise their values could not be compared.
    const fedorov_criterion &chosen = criterion != nullptr ? *criterion : d_criterion;
    e.criterion = fedorov_criterion_name(chosen.kind);
    fedorov_criterion_figures mine{}, best{};
    status =
        fedorov_criterion_certificate(cands, &chosen, n, numbers.data(), shares.data(), threads, nullptr, &mine);
    // A singular design is a result to report, not an error: the optimum's value is not needed and
    // the rest of the evaluation still runs.
    if (status == FEDOROV_NO_ADDITION) {
        e.efficiency = 0.0;  // the design does not identify the parameters
    } else if (status != FEDOROV_OK) {
        throw Failure(exit_code_of_status(status), "the design could not be evaluated (status " +
                                                       std::to_string(status) + ", see the message above)");
    } else {
        status = fedorov_criterion_certificate(cands, &chosen, static_cast<int>(optimum.size()), optimum.data(),
                                               optimum_frequencies.data(), threads, nullptr, &best);
        if (status != FEDOROV_OK)
            throw Failure(exit_code_of_status(status), "the optimum could not be evaluated (status " +
                                                           std::to_string(status) + ", see the message above)");
        e.efficiency = efficiency_of(chosen.kind, mine.value, best.value, p, chosen.ninterest);
    }
    // The determinant of the information of its subjects: its shares'
    // matrix times the cost over the budget, in every direction.
    fedorov_certificate certificate{};
    // Multiplying a p by p matrix by k multiplies its determinant by k to the power p: at twice
    // the budget with p = 3 the factor is 8. A failure here gives 0 instead of a throw.
    e.det = fedorov_certificate_compute(cands, n, numbers.data(), shares.data(), threads, nullptr, &certificate) ==
                    FEDOROV_OK
                ? certificate.det * std::pow(e.cost / budget, p)
                : 0.0;

    // The optimum for the same cost: its subjects f* cost / cost_c.
    std::vector<double> optimum_subjects;
    // With a cost of 100, a frequency of 0.4 at 4 per subject gives 10 subjects. They are not
    // rounded, so the optimum's total may be fractional.
    for (size_t i = 0; i < optimum.size(); i++) {
        optimum_subjects.push_back(optimum_frequencies[i] * e.cost / fedorov_candidates_cost(cands, optimum[i]));
        e.optimum_subjects += optimum_subjects.back();
    }
    std::vector<double> optimum_fisher(e.fisher.size());
    // The cost is not asked for, since these subjects were built to cost e.cost.
    status = fedorov_subjects_information(cands, static_cast<int>(optimum.size()), optimum.data(),
                                          optimum_subjects.data(), optimum_fisher.data(), nullptr);
    if (status != FEDOROV_OK)
        throw Failure(exit_code_of_status(status),
                      "the optimum's information could not be computed (status " + std::to_string(status) + ")");
    e.optimum_precision = predicted_precision(p, optimum_fisher, values);
    // Without parameter values rse is empty even when the precision is available, and
    // subjects_for_targets would index past its end. Each design is scaled from its own total of
    // subjects, so the two needs can be compared.
    if (!targets.empty() && e.precision.available && !e.precision.rse.empty())
        e.needed = subjects_for_targets(e.subjects, e.precision.rse, targets);
    if (!targets.empty() && e.optimum_precision.available && !e.optimum_precision.rse.empty())
        e.needed_optimum = subjects_for_targets(e.optimum_subjects, e.optimum_precision.rse, targets);
    return e;
}

}  // namespace fedorov_cli
