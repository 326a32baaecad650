// fedorov --study: the model's candidates built by the model library, handed
// to the engine from memory, and the design reported with the model's
// parameter names, its values and each protocol's arm and samples.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "certificate.h"
#include "criterion_choice.h"
#include "design_run.h"
#include "design_summary.h"
#include "exit_codes.h"
#include "initial_design.h"
#include "interruption.h"
#include "library_handles.h"
#include "number_text.h"
#include "optimisation.h"
#include "plot/variance_plot.h"
#include "report.h"
#include "study/study.h"

namespace fedorov_cli {

// The result borrows: its pointers lead into this group's own vectors, so it stays valid only
// while the SamplingGroup lives and none of those vectors is resized or reassigned. The counts are
// taken at the same moment and would not follow a later change.
fedorov_sampling_group SamplingGroup::view() const {
    fedorov_sampling_group g{};
    g.nresponses = static_cast<int>(responses.size());
    g.responses = responses.data();
    g.ntimes = static_cast<int>(times.size());
    g.times = times.data();
    g.min_samples = min_samples;
    g.max_samples = max_samples;
    g.replicates = replicates ? 1 : 0;
    g.min_spacing = min_spacing;
    g.nrequired = static_cast<int>(required.size());
    g.required = required.data();
    return g;
}

namespace {

// Drops fclose's result, so it suits only the paths where an error is already being reported or an
// exception unwinds; the candidate writer closes by hand when the result matters.
struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// A candidate's samples in words: its arm when there are several, then its
// times, each run of one response after the response's name when the model
// has two ("C: 0.5 4 12; E: 0.5 4 12").
std::string label(const fedorov_model *m, const fedorov_model_candidates *c, int k) {
    std::string text;
    if (fedorov_model_narms(m) > 1)
        text += std::string("[") + fedorov_model_arm_name(m, fedorov_model_candidates_arm(c, k)) + "] ";
    const int n = fedorov_model_candidates_nsamples(c, k);
    const double *times = fedorov_model_candidates_times(c, k);
    const int *responses = fedorov_model_candidates_responses(c, k);
    const bool named = fedorov_model_nresponses(m) > 1;
    for (int i = 0; i < n; i++) {
        // The samples are read in their stored order and a name is written only where the response
        // changes: times 0.5, 4, 0.5 with responses 1, 1, 2 named C and E give "C: 0.5 4; E: 0.5".
        // A response that came back after another one would be named again.
        if (named && (i == 0 || responses[i] != responses[i - 1]))
            text += std::string(i ? "; " : "") + fedorov_model_response_name(m, responses[i]) + ":";
        // Without names the first time gets no leading space; with names the space follows the
        // colon.
        if (i > 0 || named) text += ' ';
        text += formatted("%g", times[i]);
    }
    return text;
}

std::string error_scale(const fedorov_model *m) {
    return fedorov_model_sigma_scale(m) == FEDOROV_SIGMA_SD ? "sigmas as standard deviations"
                                                            : "sigmas as variances";
}

// The candidates in the candidate-file format: label, number of samples,
// their times, the full p x p matrix of one subject, every real with %.17g.
void write_candidate_file(const std::string &path, const fedorov_model_candidates *c) {
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(path.c_str(), "w"));
    if (!out) throw Failure(exit_bad_file, "cannot write " + path + ": " + std::strerror(errno));
    const int p = fedorov_model_candidates_npar(c);
    // Turns false at the first failed write and stays so, which ends all the loops below through
    // their conditions.
    bool ok = true;
    // Candidates are numbered from 1 here, and that number serves as the label in the file.
    for (int k = 1; ok && k <= fedorov_model_candidates_count(c); k++) {
        const int n = fedorov_model_candidates_nsamples(c, k);
        const double *t = fedorov_model_candidates_times(c, k);
        const double *f = fedorov_model_candidates_fisher(c, k);
        ok = std::fprintf(out.get(), "%d %d", k, n) > 0;
        for (int i = 0; ok && i < n; i++) ok = std::fprintf(out.get(), " %.17g", t[i]) > 0;
        ok = ok && std::fputc('\n', out.get()) != EOF;
        for (int i = 0; ok && i < p; i++) {
            // The matrix is read row by row: with p = 3, row 1 and column 2 (from 0) is f[5].
            for (int j = 0; ok && j < p; j++)
                ok = std::fprintf(out.get(), j ? " %.17g" : "%.17g", f[i * p + j]) > 0;
            ok = ok && std::fputc('\n', out.get()) != EOF;
        }
    }
    // Ownership leaves the handle so that fclose can be checked, as buffered data may fail to
    // reach the disk only at the flush or the close. fclose stands first in the test below so that
    // the file is closed even when ok is already false.
    std::FILE *f = out.release();
    ok = ok && std::fflush(f) == 0 && !std::ferror(f);
    if (std::fclose(f) != 0 || !ok)
        throw Failure(exit_bad_file, "cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

int run_study(const Options &o) {
    Study study = read_study(o.study, o.subjects, o.budget > 0.0);
    fedorov_model *m = study.model.get();
    std::vector<fedorov_sampling_group> groups;
    // These views point into study.groups, which must therefore stay untouched until the build
    // below has used them.
    for (const SamplingGroup &g : study.groups) groups.push_back(g.view());
    fedorov_model_candidate_options options;
    // The defaults go in first; set afterwards, they could overwrite the two fields chosen here.
    fedorov_model_candidate_options_init(&options);
    options.fim = study.fim;
    options.threads = o.threads;
    fedorov_model_candidates *raw = nullptr;
    if (fedorov_model_candidates_create(&raw) != FEDOROV_OK) throw std::bad_alloc();
    // Takes ownership at once, so every later throw or return frees the candidates; raw remains as
    // a borrowed pointer.
    const ModelCandidatesHandle candidates(raw);
    const int built =
        fedorov_model_candidates_build(raw, m, static_cast<int>(groups.size()), groups.data(), &options);
    // Lack of memory is kept apart as bad_alloc; other refusals carry the library's own message,
    // read from raw while it is still alive.
    if (built == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
    if (built != FEDOROV_OK)
        throw Failure(exit_bad_file, o.study + ": the candidates: " + fedorov_model_candidates_message(raw));
    stop_if_interrupted("while the candidates were built");
    // Writing the candidates replaces the design: the function returns before the engine's set is
    // made.
    if (!o.write_candidates.empty()) {
        write_candidate_file(o.write_candidates, raw);
        std::fprintf(stderr, "fedorov: %d candidates (p = %d) written to %s\n",
                     fedorov_model_candidates_count(raw), fedorov_model_candidates_npar(raw),
                     o.write_candidates.c_str());
        return exit_success;
    }

    fedorov_candidates *engine_raw = nullptr;
    const int set_status = fedorov_model_candidates_engine_set(raw, study.samples, &engine_raw);
    if (set_status == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
    // Here the exit code follows the engine set's status, whereas a failed build always ends as
    // exit_bad_file.
    if (set_status != FEDOROV_OK)
        throw Failure(exit_code_of_status(set_status), fedorov_model_candidates_message(raw));
    const CandidateSet cands(engine_raw);

    RunReport report;
    const int p = fedorov_model_npar(m);
    report.problem = {o.study, o.results, fedorov_candidates_count(cands.get()), p, study.samples};
    // Parameters are indexed from 0, unlike candidates and responses, which count from 1.
    for (int i = 0; i < p; i++) {
        report.param_names.push_back(fedorov_model_parameter_name(m, i));
        report.param_values.push_back(fedorov_model_parameter_value(m, i));
    }
    report.time_unit = study.time_unit;
    // Filled only for the "ed" criterion. The vector must outlive the run, since source receives
    // bare pointers to its sets.
    const std::vector<CandidateSet> scenario_sets =
        o.criterion == "ed" ? prior_scenarios(raw, m, study.samples, o.prior, o.seed, o.threads, o.study)
                            : std::vector<CandidateSet>{};

    // Source owns neither the candidates nor the model: it holds pointers and closures over locals
    // of this function, which is sound because run_design is called before they go out of scope.
    DesignSource source;
    source.cands = cands.get();
    for (const CandidateSet &set : scenario_sets) source.scenarios.push_back(set.get());
    source.label = [m, raw](int k) { return label(m, raw, k); };
    source.header = {"Study:          " + o.study,
                     "Model:          " + study.description + "; " + error_scale(m) + ", " +
                         (study.fim == FEDOROV_FIM_FULL ? "full FO" : "block-diagonal (reduced) FO") +
                         " matrices"};
    source.closing = "  " + error_scale(m) + "; the values are the study's";
    source.subjects = study.subjects;
    source.budget = study.budget;
    source.costed = study.costed;
    source.cost_subject = study.cost_subject;
    source.cost_sample = study.cost_sample;
    source.refine = study.refine;
    source.tolerance = study.tolerance;
    source.max_steps = study.max_steps;
    source.time_limit = study.time_limit;
    const std::string study_path = o.study;
    const std::vector<SamplingGroup> groups_kept = study.groups;
    // The closure holds its own copies of the groups and the path, but m and raw are borrowed and
    // o is a reference to the caller's options, so it must not be called after this function
    // returns.
    source.schedule = [m, raw, study_path, groups_kept, &o](const RunReport &r, ScheduleCurves &data) {
        schedule_predictions(m, raw, groups_kept, r, o.seed, study_path, data);
    };
    ChosenCriterion chosen;
    return run_design(o, source, report, chosen);
}

}  // namespace fedorov_cli
