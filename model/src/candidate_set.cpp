#include "candidate_set.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "fo_fisher.h"
#include "format.h"
#include "sample_record.h"

namespace pharmacometrics {

namespace {

std::string group_name(int g) { return "sampling group " + std::to_string(g + 1); }

// The physical memory, or 0 when the system does not say.
double physical_memory() {
#if defined(_WIN32)
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status)) return static_cast<double>(status.ullTotalPhys);
#elif defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0) return static_cast<double>(pages) * static_cast<double>(size);
#endif
    return 0.0;
}

std::string check_group(const Model &m, const fedorov_sampling_group &s, int g, Group &out) {
    const std::string name = group_name(g);
    if (s.nresponses < 1 || !s.responses)
        return name + " measures no response: give its responses (1 for C" +
               std::string(m.nresponses() == 2 ? ", 2 for E)" : ")");
    for (int i = 0; i < s.nresponses; i++) {
        const int r = s.responses[i];
        if (r < 1 || r > m.nresponses())
            return name + " measures response " + std::to_string(r) + ", which the model does not have (it has " +
                   (m.nresponses() == 2 ? "1 (C) and 2 (E))" : "1 (C) alone)");
        for (int j = 0; j < i; j++)
            if (s.responses[j] == r) return name + " lists response " + std::to_string(r) + " twice";
        out.responses.push_back(r - 1);
    }
    if (s.ntimes < 1 || !s.times) return name + " has no sampling time: give its grid of times";
    for (int i = 0; i < s.ntimes; i++) {
        if (!std::isfinite(s.times[i]))
            return name + ": time " + std::to_string(i + 1) + " of the grid is not finite";
        if (i > 0 && !(s.times[i] > s.times[i - 1]))
            return name + ": the grid must be strictly increasing, but time " + std::to_string(i + 1) + " (" +
                   format_number(s.times[i]) + ") follows " + format_number(s.times[i - 1]);
    }
    out.rule.grid.assign(s.times, s.times + s.ntimes);
    out.rule.replicates = s.replicates != 0;
    if (s.min_samples < 1)
        return name + ": min_samples = " + std::to_string(s.min_samples) + " must be at least 1";
    if (s.max_samples < s.min_samples)
        return name + ": max_samples = " + std::to_string(s.max_samples) +
               " is below min_samples = " + std::to_string(s.min_samples);
    if (!out.rule.replicates && s.max_samples > s.ntimes)
        return name + " asks for up to " + std::to_string(s.max_samples) + " samples but its grid has " +
               std::to_string(s.ntimes) + " time" + (s.ntimes == 1 ? "" : "s") +
               ": lower max_samples, add grid times, or allow replicates";
    if (s.max_samples > 64)
        return name + ": max_samples = " + std::to_string(s.max_samples) + " is more than 64 samples per subject";
    out.rule.min_samples = s.min_samples;
    out.rule.max_samples = s.max_samples;
    if (!(std::isfinite(s.min_spacing) && s.min_spacing >= 0.0))
        return name + ": min_spacing = " + format_number(s.min_spacing) + " must be a finite number, 0 or more";
    out.rule.min_spacing = s.min_spacing;
    if (s.nrequired < 0 || (s.nrequired > 0 && !s.required))
        return name + ": nrequired = " + std::to_string(s.nrequired) + " without its times";
    for (int i = 0; i < s.nrequired; i++) {
        const double t = s.required[i];
        const double *at = std::find(s.times, s.times + s.ntimes, t);
        if (at == s.times + s.ntimes)
            return name + ": the required time " + format_number(t) + " is not on the grid: add it to the times";
        const int position = static_cast<int>(at - s.times);
        if (std::find(out.rule.required.begin(), out.rule.required.end(), position) != out.rule.required.end())
            return name + ": the required time " + format_number(t) + " is listed twice";
        out.rule.required.push_back(position);
    }
    std::sort(out.rule.required.begin(), out.rule.required.end());
    if (static_cast<int>(out.rule.required.size()) > s.max_samples)
        return name + " requires " + std::to_string(out.rule.required.size()) + " times but takes at most " +
               std::to_string(s.max_samples) + ": raise max_samples";
    out.count = count_choices(out.rule);
    if (out.count == 0)
        return name + ": no set of " + std::to_string(s.min_samples) + " to " + std::to_string(s.max_samples) +
               " times of its grid meets the constraints (min_spacing " + format_number(s.min_spacing) +
               ", required times): relax them";
    return "";
}

// The time from which arm's first dose acts (its time, plus tlag for
// first-order absorption); -infinity at steady state.
double first_action(const Model &m, const Arm &arm) {
    if (arm.interval > 0.0) return -HUGE_VAL;
    double lag = 0.0;
    if (m.structure.lag)
        for (const Parameter &p : m.parameters)
            if (p.id == tlag) lag = p.value;
    double first = HUGE_VAL;
    for (const fedorov_dose &d : arm.doses) first = std::min(first, d.time + lag);
    return first;
}

}  // namespace

void *allocate_block(size_t bytes) {
#if defined(MADV_HUGEPAGE)
    // A large block on 2 MiB pages where the system grants them: a build
    // first-touches every page of its matrices, and with 4 KiB pages the
    // faults (a kernel entry and a lock per page, contended between the
    // threads) cost about a third of the build. Only past 32 MiB: smaller
    // blocks the C library may serve again from memory an earlier build
    // freed, already mapped (glibc's adaptive mmap threshold stops there).
    constexpr size_t huge = size_t{1} << 21;
    if (bytes > 16 * huge) {
        void *block = nullptr;
        if (posix_memalign(&block, huge, bytes) != 0) throw std::bad_alloc();
        madvise(block, bytes, MADV_HUGEPAGE);  // advice only: refused, the block stays usable
        return block;
    }
#endif
    void *block = std::malloc(bytes > 0 ? bytes : 1);
    if (!block) throw std::bad_alloc();
    return block;
}

void BlockDeleter::operator()(void *p) const { std::free(p); }

int resolve_threads(int requested) {
    if (requested > 0) return std::min(requested, 256);
    static const int from_environment = [] {
        const char *text = std::getenv("FEDOROV_THREADS");
        if (!text) return 0;
        char *end = nullptr;
        const long v = std::strtol(text, &end, 10);
        return (end != text && *end == '\0' && v >= 1 && v <= 256) ? static_cast<int>(v) : 0;
    }();
    if (from_environment > 0) return from_environment;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(std::min(cores, 8u));
}

std::string make_plan(const Model &m, int ngroups, const fedorov_sampling_group *groups,
                      const fedorov_model_candidate_options &options, Plan &plan) {
    const std::string whole = check_model(m);
    if (!whole.empty()) return whole;
    if (ngroups < 1 || !groups) return "no sampling group: give at least one group of sampling times";
    if (options.fim != FEDOROV_FIM_REDUCED && options.fim != FEDOROV_FIM_FULL)
        return "options.fim = " + std::to_string(options.fim) + ": use FEDOROV_FIM_REDUCED or FEDOROV_FIM_FULL";
    if (options.threads < 0) return "options.threads = " + std::to_string(options.threads) + " must be 0 or more";
    if (!(std::isfinite(options.memory_limit) && options.memory_limit >= 0.0))
        return "options.memory_limit = " + format_number(options.memory_limit) + " must be 0 or a number of bytes";
    plan.model = m;
    plan.layout = m.layout();
    plan.full = options.fim == FEDOROV_FIM_FULL;
    plan.threads = resolve_threads(options.threads);
    plan.memory_limit = options.memory_limit > 0.0 ? options.memory_limit : 0.5 * physical_memory();
    plan.groups.clear();
    plan.groups.resize(ngroups);
    std::vector<char> sampled(m.nresponses(), 0);
    double last_time = -HUGE_VAL;
    plan.largest = 0;
    double choice_bytes = 0.0;
    for (int g = 0; g < ngroups; g++) {
        const std::string why = check_group(m, groups[g], g, plan.groups[g]);
        if (!why.empty()) return why;
        const Group &group = plan.groups[g];
        for (int r : group.responses) sampled[r] = 1;
        last_time = std::max(last_time, group.rule.grid.back());
        plan.largest += group.rule.max_samples * static_cast<int>(group.responses.size());
        choice_bytes += static_cast<double>(group.count) * (group.rule.max_samples * 4.0 + 8.0);
    }
    for (const Layout::Sigma &s : plan.layout.sigmas)
        if (!sampled[s.response])
            return std::string("the residual error of response ") + (s.response == 0 ? "C" : "E") +
                   " is estimated, but no sampling group measures that response: sample it or fix its sigmas";
    for (size_t a = 0; a < m.arms.size(); a++)
        if (first_action(m, m.arms[a]) >= last_time)
            return "every dose of arm " + std::to_string(a + 1) + " (" + m.arms[a].name +
                   ") acts after the last sampling time " + format_number(last_time) +
                   ": a dose acts on samples after it; move the doses earlier or add later times";
    std::uint64_t count = m.arms.size();
    for (const Group &group : plan.groups) count = saturating_multiply(count, group.count);
    plan.count = count;
    const double p = plan.layout.npar;
    // Each candidate: its matrix, its labels (times, responses, arm, count,
    // offset); then the engine's copy (packed matrix, times, record).
    const double per_candidate =
        p * p * 8.0 + plan.largest * 12.0 + 16.0 + p * (p + 1.0) / 2.0 * 8.0 + plan.largest * 8.0 + sizeof(PROTOC);
    plan.bytes = static_cast<double>(count) * per_candidate + choice_bytes;
    return "";
}

std::string check_size(const Plan &plan) {
    std::string what = format_count(plan.count) + " candidates (" + std::to_string(plan.model.arms.size()) +
                       " arm" + (plan.model.arms.size() == 1 ? "" : "s");
    for (size_t g = 0; g < plan.groups.size(); g++)
        what += " x " + format_count(plan.groups[g].count) + " choices of group " + std::to_string(g + 1);
    what += ")";
    const std::string change =
        "use fewer grid times, a narrower range of samples, a minimum spacing or required times";
    if (plan.count > static_cast<std::uint64_t>(INT_MAX))
        return "the design space has " + (plan.count == count_saturated ? std::string("more than 2^64") : what) +
               ": more than the engine's 2,147,483,647; " + change;
    if (plan.memory_limit > 0.0 && plan.bytes > plan.memory_limit)
        return "the " + what + " need " + format_bytes(plan.bytes) + " of memory, more than the limit of " +
               format_bytes(plan.memory_limit) + ": " + change + ", or raise memory_limit";
    return "";
}

namespace {

// The records of every (arm, group, grid position, response of the group).
struct SampleTable {
    RecordLayout layout;
    std::vector<double> records;
    std::vector<std::int64_t> base;  // [arm * ngroups + g]: the first record's index
    const double *record(int arm, int g, const Group &group, std::uint32_t position, int response_slot,
                         int ngroups) const {
        const std::int64_t index =
            base[arm * ngroups + g] + static_cast<std::int64_t>(position) * group.responses.size() + response_slot;
        return records.data() + index * layout.size;
    }
};

std::string fill_table(const Plan &plan, const Model &values, SampleTable &table) {
    const Model &m = values;
    const Layout layout = m.layout();
    table.layout = RecordLayout(layout, plan.full);
    const int ngroups = static_cast<int>(plan.groups.size());
    std::int64_t total = 0;
    for (size_t a = 0; a < m.arms.size(); a++)
        for (int g = 0; g < ngroups; g++) {
            table.base.push_back(total);
            total += static_cast<std::int64_t>(plan.groups[g].rule.grid.size()) * plan.groups[g].responses.size();
        }
    table.records.assign(static_cast<size_t>(total) * table.layout.size, 0.0);
    std::vector<double> parameter_values;
    for (const Parameter &p : m.parameters) parameter_values.push_back(p.value);
    for (size_t a = 0; a < m.arms.size(); a++)
        for (int g = 0; g < ngroups; g++) {
            const Group &group = plan.groups[g];
            for (size_t i = 0; i < group.rule.grid.size(); i++)
                for (size_t r = 0; r < group.responses.size(); r++) {
                    double *record = const_cast<double *>(table.record(static_cast<int>(a), g, group,
                                                                       static_cast<std::uint32_t>(i),
                                                                       static_cast<int>(r), ngroups));
                    const std::string why =
                        sample_record(m, layout, table.layout, parameter_values.data(), static_cast<int>(a),
                                      group.responses[r], group.rule.grid[i], record);
                    if (!why.empty()) return why;
                }
        }
    return "";
}

// Candidate index (0-based) -> its arm and each group's choice: the first
// group varies slowest.
void decode(const Plan &plan, std::uint64_t candidate, int &arm, std::vector<std::uint64_t> &choice) {
    const size_t ngroups = plan.groups.size();
    choice.resize(ngroups);
    for (size_t g = ngroups; g-- > 0;) {
        choice[g] = candidate % plan.groups[g].count;
        candidate /= plan.groups[g].count;
    }
    arm = static_cast<int>(candidate);
}

// The next candidate's arm and choices (the last group's choice fastest).
void advance(const Plan &plan, int &arm, std::vector<std::uint64_t> &choice) {
    for (size_t g = plan.groups.size(); g-- > 0;) {
        if (++choice[g] < plan.groups[g].count) return;
        choice[g] = 0;
    }
    arm++;
}

int samples_of(const Plan &plan, const std::vector<std::uint64_t> &choice) {
    int n = 0;
    for (size_t g = 0; g < plan.groups.size(); g++) {
        const Group &group = plan.groups[g];
        n += static_cast<int>(group.offsets[choice[g] + 1] - group.offsets[choice[g]]) *
             static_cast<int>(group.responses.size());
    }
    return n;
}

// Each candidate's matrix (and labels) from the table; the candidates in
// blocks of block_size taken by the threads in turn: every candidate's
// arithmetic is its own, so the results do not depend on the split.
constexpr std::int64_t block_size = 256;

struct Failure {
    std::mutex lock;
    std::int64_t candidate = -1;  // the lowest that failed
    std::exception_ptr error;
    void note(std::int64_t c) {
        std::lock_guard<std::mutex> guard(lock);
        if (candidate < 0 || c < candidate) candidate = c;
    }
};

struct Pass {
    const Plan &plan;
    const Layout &layout;
    const SampleTable &table;
    double *fisher;
    CandidateSet *labels;  // NULL: the matrices alone
    std::atomic<std::int64_t> next_block{0};
    Failure failure;
};

// Whether every entry is finite: an exponent of all ones (infinity, NaN)
// plus one carries into the sign bit; the or of every entry's sum says
// whether one did, in integer arithmetic that runs several entries at once.
bool all_finite(const double *x, int count) {
    constexpr std::uint64_t exponent = 0x7ff0000000000000ull, one = 1ull << 52;
    std::uint64_t carried = 0;
    for (int i = 0; i < count; i++) {
        std::uint64_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        carried |= (bits & exponent) + one;
    }
    return (carried >> 63) == 0;
}

void compute_blocks(Pass &pass) {
    try {
        const Plan &plan = pass.plan;
        const int p = pass.layout.npar;
        const int ngroups = static_cast<int>(plan.groups.size());
        const std::int64_t count = static_cast<std::int64_t>(plan.count);
        const size_t record_size = static_cast<size_t>(pass.table.layout.size);
        FoWorkspace ws;
        std::vector<const double *> records(plan.largest);
        std::vector<std::uint64_t> choice;
        for (;;) {
            const std::int64_t block = pass.next_block.fetch_add(1);
            if (block >= (count + block_size - 1) / block_size) break;
            const std::int64_t first = block * block_size;
            const std::int64_t last = std::min(count, first + block_size);
            int arm;
            decode(plan, static_cast<std::uint64_t>(first), arm, choice);
            for (std::int64_t c = first; c < last; c++, advance(plan, arm, choice)) {
                int n = 0;
                double *times = nullptr;
                int *responses = nullptr;
                if (pass.labels) {
                    pass.labels->arm[c] = arm + 1;
                    times = pass.labels->times.data() + pass.labels->offset[c];
                    responses = pass.labels->responses.data() + pass.labels->offset[c];
                }
                for (int g = 0; g < ngroups; g++) {
                    const Group &group = plan.groups[g];
                    const std::int64_t from = group.offsets[choice[g]], to = group.offsets[choice[g] + 1];
                    const int nresponses = static_cast<int>(group.responses.size());
                    // The group's records for this arm: position-major, a
                    // record per response.
                    const double *base = pass.table.record(arm, g, group, 0, 0, ngroups);
                    const size_t stride = static_cast<size_t>(nresponses) * record_size;
                    for (int r = 0; r < nresponses; r++)
                        for (std::int64_t k = from; k < to; k++) {
                            const std::uint32_t position = group.positions[k];
                            if (times) {
                                times[n] = group.rule.grid[position];
                                responses[n] = group.responses[r] + 1;
                            }
                            records[n++] = base + position * stride + static_cast<size_t>(r) * record_size;
                        }
                }
                if (pass.labels) pass.labels->nsamples[c] = n;
                double *out = pass.fisher + c * p * p;
                if (!fo_fisher(pass.layout, pass.table.layout, records.data(), n, ws, out) ||
                    !all_finite(out, p * p))
                    pass.failure.note(c);
            }
        }
    } catch (...) {
        std::lock_guard<std::mutex> guard(pass.failure.lock);
        if (!pass.failure.error) pass.failure.error = std::current_exception();
        pass.next_block.store(INT64_MAX / 2);
    }
}

std::string describe(const Plan &plan, std::uint64_t candidate) {
    int arm;
    std::vector<std::uint64_t> choice;
    decode(plan, candidate, arm, choice);
    std::string text = "candidate " + format_count(candidate + 1) + " (arm " + std::to_string(arm + 1);
    for (size_t g = 0; g < plan.groups.size(); g++) {
        const Group &group = plan.groups[g];
        text += ", times";
        for (std::int64_t k = group.offsets[choice[g]]; k < group.offsets[choice[g] + 1]; k++)
            text += " " + format_number(group.rule.grid[group.positions[k]]);
    }
    return text + ")";
}

}  // namespace

std::string build(const Plan &plan_in, const Model &values, int threads, double *destination,
                  CandidateSet *labels) {
    Plan plan = plan_in;
    for (Group &group : plan.groups)
        if (group.offsets.empty()) {
            std::vector<int> sizes;
            list_choices(group.rule, group.positions, sizes);
            group.offsets.assign(1, 0);
            for (int s : sizes) group.offsets.push_back(group.offsets.back() + s);
        }
    SampleTable table;
    const std::string why = fill_table(plan, values, table);
    if (!why.empty()) return why;
    const Layout layout = values.layout();
    const int p = layout.npar;
    const std::int64_t count = static_cast<std::int64_t>(plan.count);

    // The arrays are left uninitialised: each block's thread writes its own
    // candidates first (and so touches their pages first).
    CandidateSet built;
    if (labels) {
        built.count = static_cast<int>(count);
        built.p = p;
        built.arm.allocate(count);
        built.nsamples.allocate(count);
        built.offset.allocate(count + 1);
        std::vector<std::uint64_t> choice;
        int arm;
        decode(plan, 0, arm, choice);
        built.offset[0] = 0;
        for (std::int64_t c = 0; c < count; c++, advance(plan, arm, choice))
            built.offset[c + 1] = built.offset[c] + samples_of(plan, choice);
        built.times.allocate(built.offset[count]);
        built.responses.allocate(built.offset[count]);
    }
    Buffer<double> matrices;  // the set's own, when no destination is given
    if (!destination) {
        matrices.allocate(static_cast<size_t>(count) * p * p);
        destination = matrices.data();
    }
    Pass pass{plan, layout, table, destination, labels ? &built : nullptr, {0}, {}};
    const std::int64_t blocks = (count + block_size - 1) / block_size;
    const int workers = static_cast<int>(std::min<std::int64_t>(threads, blocks));
    std::vector<std::thread> pool;
    for (int t = 1; t < workers; t++) {
        try {
            pool.emplace_back(compute_blocks, std::ref(pass));
        } catch (...) {
            break;  // fewer threads (none could start): the calling thread takes the rest
        }
    }
    compute_blocks(pass);
    for (std::thread &t : pool) t.join();
    if (pass.failure.error) std::rethrow_exception(pass.failure.error);
    if (pass.failure.candidate >= 0)
        return "the Fisher matrix of " + describe(plan, static_cast<std::uint64_t>(pass.failure.candidate)) +
               " cannot be computed: its variance matrix is not positive definite or an entry is not finite";
    if (labels) {
        built.plan = std::move(plan);
        built.fisher = std::move(matrices);
        *labels = std::move(built);
    }
    return "";
}

}  // namespace pharmacometrics
