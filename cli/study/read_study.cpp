// The study file, read with toml++: every table and key checked, every
// problem reported at its line with the field's name.
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <map>
#include <utility>

#include "exit_codes.h"
#include "study/study.h"

namespace fedorov_cli {

bool study_files_supported() { return true; }

namespace {

// Turns toml++ nodes into checked C++ values. It holds only the path, which starts each message; a
// converter takes the node and the field's name in words, and either returns a value of the right
// type or throws through fail(). The caller therefore needs no error handling of its own.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {}

    // "FILE:LINE:COLUMN: " of a node (the file alone without one).
    std::string at(const toml::node *node) const {
        if (!node || !node->source().begin) return path_ + ": ";
        const toml::source_position &p = node->source().begin;
        return path_ + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
    }
    std::string at(const toml::source_region &region) const {
        if (!region.begin) return path_ + ": ";
        return path_ + ":" + std::to_string(region.begin.line) + ":" + std::to_string(region.begin.column) + ": ";
    }
    // Being [[noreturn]] matters to the callers: after a null test that ends in fail() they
    // dereference the pointer, and choice() can end without a return value.
    [[noreturn]] void fail(const toml::node *node, const std::string &what) const {
        throw Failure(exit_bad_file, at(node) + what);
    }

    // Refuses any key of table outside allowed.
    void only(const toml::table &table, const std::string &where,
              std::initializer_list<const char *> allowed) const {
        // A misspelt key would otherwise be ignored and its default used unnoticed. The first
        // unknown key ends the reading, and the message lists the permitted ones.
        for (auto &&[key, node] : table) {
            bool known = false;
            for (const char *name : allowed) known = known || key.str() == name;
            if (known) continue;
            std::string list;
            for (const char *name : allowed) list += (list.empty() ? "" : ", ") + std::string(name);
            fail(&node,
                 "unknown key \"" + std::string(key.str()) + "\" in " + where + " (its keys: " + list + ")");
        }
    }

    // A missing table gives null rather than an error, so that each caller decides whether it is
    // optional; a value of another type in its place is refused here.
    const toml::table *table(const toml::node *node, const std::string &what) const {
        if (!node) return nullptr;
        if (!node->is_table()) fail(node, what + " must be a table");
        return node->as_table();
    }
    double number(const toml::node &node, const std::string &what) const {
        if (!node.is_number()) fail(&node, what + " must be a number");
        const double v = *node.value<double>();
        // TOML has inf and nan among its floats, so a number can parse well and still be unusable.
        // Later range tests rely on this: with NaN excluded, a plain v < 0.0 is enough.
        if (!std::isfinite(v)) fail(&node, what + " must be finite");
        return v;
    }
    int integer(const toml::node &node, const std::string &what) const {
        // TOML keeps integers and floats apart, so 3 passes and 3.0 is refused.
        if (!node.is_integer()) fail(&node, what + " must be a whole number");
        const int64_t v = *node.value<int64_t>();
        // TOML integers have 64 bits; the range is tested before the cast to int, which would
        // otherwise change the value silently.
        if (v < INT32_MIN || v > INT32_MAX) fail(&node, what + " is out of range");
        return static_cast<int>(v);
    }
    bool boolean(const toml::node &node, const std::string &what) const {
        if (!node.is_boolean()) fail(&node, what + " must be true or false");
        return *node.value<bool>();
    }
    std::string text(const toml::node &node, const std::string &what) const {
        if (!node.is_string()) fail(&node, what + " must be a string");
        return *node.value<std::string>();
    }
    // A lone number counts as an array of one, so times = 4 and times = [4] give the same vector.
    // An empty array gives an empty vector, and the order of the file is kept.
    std::vector<double> numbers(const toml::node &node, const std::string &what) const {
        if (node.is_number()) return {number(node, what)};
        if (!node.is_array()) fail(&node, what + " must be a number or an array of numbers");
        std::vector<double> out;
        for (const toml::node &item : *node.as_array()) out.push_back(number(item, what + " (each)"));
        return out;
    }
    // One of names, as its index in values.
    int choice(const toml::node &node, const std::string &what, const std::vector<std::string> &names,
               const std::vector<int> &values) const {
        // names and values run in parallel, names[i] standing for values[i], so both lists must
        // have the same length and order. The comparison is exact, including case: "cl" does not
        // match "CL".
        const std::string given = text(node, what);
        for (size_t i = 0; i < names.size(); i++)
            if (given == names[i]) return values[i];
        std::string list;
        for (const std::string &n : names) list += (list.empty() ? "\"" : ", \"") + n + "\"";
        fail(&node, what + " = \"" + given + "\": use one of " + list);
    }

private:
    std::string path_;
};

// A value, estimated unless fixed: a number or { value = ..., fixed = true }.
struct Valued {
    // The flag has the opposite sense to the one the library takes: callers pass fixed ? 0 : 1,
    // where 1 asks for the value to be estimated.
    double value;
    bool fixed;
};

// Reads both spellings into one form: 5 and { value = 5 } both give 5, not fixed, while { value =
// 5, fixed = true } gives 5, fixed. In a table the value is compulsory and fixed may be left out.
// value_key changes the name looked up and the one shown in messages.
Valued valued(const Reader &r, const toml::node &node, const std::string &what, const char *value_key = "value") {
    if (node.is_table()) {
        const toml::table &t = *node.as_table();
        r.only(t, what, {value_key, "fixed"});
        const toml::node *v = t.get(value_key);
        if (!v) r.fail(&node, what + " needs " + value_key);
        const toml::node *f = t.get("fixed");
        return {r.number(*v, what + "." + value_key), f ? r.boolean(*f, what + ".fixed") : false};
    }
    return {r.number(node, what), false};
}

// Puts the structure in words, for example "1 compartment, first-order absorption with a lag time
// and bioavailability, CL". The library's constants index the two word lists directly, so the
// order of the words must follow the constants' values.
std::string describe_structure(const fedorov_model_structure &s) {
    static const char *inputs[] = {"", "IV bolus", "zero-order infusion", "first-order absorption"};
    static const char *effects[] = {
        "", "linear effect", "Emax effect", "sigmoid Emax effect", "Imax effect", "sigmoid Imax effect"};
    std::string d = std::to_string(s.compartments) + (s.compartments == 1 ? " compartment, " : " compartments, ") +
                    inputs[s.input];
    if (s.lag) d += " with a lag time";
    if (s.bioavailability) d += (s.lag ? " and" : " with") + std::string(" bioavailability");
    d += s.elimination == FEDOROV_ELIMINATION_KE ? ", KE" : ", CL";
    if (s.effect != FEDOROV_EFFECT_NONE) d += "; " + std::string(effects[s.effect]);
    return d;
}

}  // namespace

// Reads the tables in a fixed order: the structure first, then what is set on top of it, the arms,
// the sampling groups and at last the design, whose sample count is worked out from the groups.
// Each setting goes to the model as it is read, so the library's refusal can be reported at its
// line. The two command line arguments only stand in for a size the file leaves out; they are not
// stored in the study.
Study read_study(const std::string &path, int command_line_subjects, bool command_line_budget) {
    const bool sized_by_command_line = command_line_subjects > 0 || command_line_budget;
    const Reader r(path);
    toml::table doc;
    try {
        doc = toml::parse_file(path);
    } catch (const toml::parse_error &e) {
        const toml::source_position &p = e.source().begin;
        throw Failure(exit_bad_file, path + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": " +
                                         std::string(e.description()));
    }
    r.only(doc, "the study",
           {"model", "parameters", "variability", "covariance", "error", "arm", "sampling", "design"});
    Study study;
    study.path = path;
    fedorov_model *raw = nullptr;
    if (fedorov_model_create(&raw) != FEDOROV_OK) throw std::bad_alloc();
    // Handed to study.model at once, so that the many throws below do not leak the model. m stays
    // as the plain pointer the library calls take.
    study.model.reset(raw);
    fedorov_model *m = raw;
    // The library's refusal of a field, at its line.
    auto check = [&](int status, const toml::node *node, const std::string &what) {
        // Running out of memory is no fault of the field, so it is kept apart and carries no line
        // number. Other refusals take the library's own message, which has to be fetched before
        // another call on the model.
        if (status == FEDOROV_OUT_OF_MEMORY) throw std::bad_alloc();
        if (status != FEDOROV_OK) r.fail(node, what + ": " + fedorov_model_message(m));
    };

    // [model]
    const toml::table *model = r.table(doc.get("model"), "[model]");
    if (!model) r.fail(nullptr, "no [model] table: give the structure (compartments, input, ...)");
    r.only(*model, "[model]",
           {"compartments", "input", "elimination", "lag", "bioavailability", "effect", "sigma"});
    // The braces set every member to zero, so lag and bioavailability are off unless the file
    // turns them on. The two defaults that follow let an otherwise empty [model] mean one
    // compartment with first-order absorption.
    fedorov_model_structure s{};
    s.compartments = 1;
    s.input = FEDOROV_INPUT_FIRST_ORDER;
    if (const toml::node *n = model->get("compartments")) s.compartments = r.integer(*n, "[model] compartments");
    if (const toml::node *n = model->get("input"))
        s.input = r.choice(*n, "[model] input", {"bolus", "infusion", "first-order"},
                           {FEDOROV_INPUT_BOLUS, FEDOROV_INPUT_INFUSION, FEDOROV_INPUT_FIRST_ORDER});
    if (const toml::node *n = model->get("elimination"))
        s.elimination =
            r.choice(*n, "[model] elimination", {"CL", "KE"}, {FEDOROV_ELIMINATION_CL, FEDOROV_ELIMINATION_KE});
    if (const toml::node *n = model->get("lag")) s.lag = r.boolean(*n, "[model] lag");
    if (const toml::node *n = model->get("bioavailability"))
        s.bioavailability = r.boolean(*n, "[model] bioavailability");
    if (const toml::node *n = model->get("effect"))
        s.effect =
            r.choice(*n, "[model] effect", {"none", "linear", "emax", "sigmoid-emax", "imax", "sigmoid-imax"},
                     {FEDOROV_EFFECT_NONE, FEDOROV_EFFECT_LINEAR, FEDOROV_EFFECT_EMAX, FEDOROV_EFFECT_SIGMOID_EMAX,
                      FEDOROV_EFFECT_IMAX, FEDOROV_EFFECT_SIGMOID_IMAX});
    // Must come before the other settings: the loops over responses below ask the model how many
    // it has.
    check(fedorov_model_set_structure(m, &s), model, "[model]");
    if (const toml::node *n = model->get("sigma"))
        check(fedorov_model_set_sigma_scale(m, r.choice(*n, "[model] sigma", {"variance", "sd"},
                                                        {FEDOROV_SIGMA_VARIANCE, FEDOROV_SIGMA_SD})),
              n, "[model] sigma");
    study.description = describe_structure(s);

    // [parameters]
    const toml::table *parameters = r.table(doc.get("parameters"), "[parameters]");
    if (!parameters) r.fail(nullptr, "no [parameters] table: give the typical values");
    // The keys here are parameter names, so only() is not used; the name goes to the library and a
    // refusal comes back through check() at that line. CL = { value = 5, fixed = true } is passed
    // on as CL, 5 and 0.
    for (auto &&[key, node] : *parameters) {
        const std::string name(key.str());
        const Valued v = valued(r, node, "[parameters] " + name);
        check(fedorov_model_set_parameter(m, name.c_str(), v.value, v.fixed ? 0 : 1), &node,
              "[parameters] " + name);
    }

    // [variability]
    if (const toml::table *variability = r.table(doc.get("variability"), "[variability]")) {
        // This table may be left out, and then no random effect is set. valued() does not fit
        // here, as an entry can also carry a form and calls its number variance.
        for (auto &&[key, node] : *variability) {
            const std::string name(key.str()), what = "[variability] " + name;
            double variance;
            bool fixed = false;
            // Stands for a bare number as well: CL = 0.09 means an exponential effect with
            // variance 0.09, estimated.
            int form = FEDOROV_IIV_EXPONENTIAL;
            if (node.is_table()) {
                const toml::table &t = *node.as_table();
                r.only(t, what, {"variance", "form", "fixed"});
                const toml::node *v = t.get("variance");
                if (!v) r.fail(&node, what + " needs its variance");
                variance = r.number(*v, what + ".variance");
                if (const toml::node *f = t.get("fixed")) fixed = r.boolean(*f, what + ".fixed");
                if (const toml::node *f = t.get("form"))
                    form = r.choice(*f, what + ".form", {"exponential", "proportional", "additive"},
                                    {FEDOROV_IIV_EXPONENTIAL, FEDOROV_IIV_PROPORTIONAL, FEDOROV_IIV_ADDITIVE});
            } else {
                variance = r.number(node, what);
            }
            check(fedorov_model_set_random_effect(m, name.c_str(), form, variance, fixed ? 0 : 1), &node, what);
        }
    }

    // [[covariance]]
    if (const toml::node *covariances = doc.get("covariance")) {
        // Once this test has passed, each item is known to be a table, which is why as_table() is
        // dereferenced below without a null test. The arms, doses and sampling groups rely on the
        // same test.
        if (!covariances->is_array_of_tables())
            r.fail(covariances, "covariance must be an array of tables, [[covariance]]");
        for (const toml::node &item : *covariances->as_array()) {
            const toml::table &t = *item.as_table();
            r.only(t, "[[covariance]]", {"parameters", "value", "fixed"});
            const toml::node *pair = t.get("parameters");
            const toml::node *value = t.get("value");
            if (!pair || !value) r.fail(&item, "[[covariance]] needs parameters = [\"A\", \"B\"] and value");
            // The size is tested before get(0) and get(1), which return null beyond the end of an
            // array.
            if (!pair->is_array() || pair->as_array()->size() != 2)
                r.fail(pair, "[[covariance]] parameters must be an array of two names");
            const std::string a = r.text(*pair->as_array()->get(0), "[[covariance]] parameters");
            const std::string b = r.text(*pair->as_array()->get(1), "[[covariance]] parameters");
            const toml::node *fixed = t.get("fixed");
            // The && binds before the ?:, so a missing fixed key gives 1, estimated, and only an
            // explicit fixed = true gives 0.
            check(fedorov_model_set_covariance(m, a.c_str(), b.c_str(), r.number(*value, "[[covariance]] value"),
                                               fixed && r.boolean(*fixed, "[[covariance]] fixed") ? 0 : 1),
                  &item, "[[covariance]] " + a + ", " + b);
        }
    }

    // [error], or [error.C] and [error.E]
    const toml::table *errors = r.table(doc.get("error"), "[error]");
    if (!errors) r.fail(nullptr, "no [error] table: give the residual error");
    // Indexed by the library's constant for the form, so the order must follow the constants'
    // values; the first entry is a filler.
    static const char *error_words[] = {"",
                                        "additive",
                                        "proportional",
                                        "combined (var = a + b f^2)",
                                        "combined (sd = a + b f)",
                                        "exponential (log scale)"};
    std::string error_description;
    // Sets the residual error of one response, 1 for C and 2 for E, and adds it to the
    // description. Both table layouts below come through here, with what telling the messages
    // which one it was.
    auto read_error = [&](const toml::table &t, int response, const std::string &what) {
        r.only(t, what, {"form", "additive", "proportional"});
        const toml::node *form = t.get("form");
        if (!form) r.fail(&t, what + " needs its form");
        const int f =
            r.choice(*form, what + " form", {"additive", "proportional", "combined", "combined-sd", "exponential"},
                     {FEDOROV_ERROR_ADDITIVE, FEDOROV_ERROR_PROPORTIONAL, FEDOROV_ERROR_COMBINED,
                      FEDOROV_ERROR_COMBINED_SD, FEDOROV_ERROR_EXPONENTIAL});
        // A term the file leaves out goes to the library as 0.
        Valued a{0.0, false}, b{0.0, false};
        if (const toml::node *n = t.get("additive")) a = valued(r, *n, what + " additive");
        if (const toml::node *n = t.get("proportional")) b = valued(r, *n, what + " proportional");
        check(fedorov_model_set_error(m, response, f, a.value, a.fixed ? 0 : 1, b.value, b.fixed ? 0 : 1), &t,
              what);
        // Builds a list over the calls, such as "C additive, E proportional".
        error_description +=
            std::string(error_description.empty() ? "" : ", ") + (response == 1 ? "C " : "E ") + error_words[f];
    };
    // The form key tells the two layouts apart. Directly under [error] it describes response 1
    // alone; without it, every response of the model needs a table of its own, and a stray key
    // such as additive beside [error.C] is refused.
    if (errors->get("form")) {
        read_error(*errors, 1, "[error]");
    } else {
        r.only(*errors, "[error]", {"C", "E"});
        for (int response = 1; response <= fedorov_model_nresponses(m); response++) {
            const char *name = response == 1 ? "C" : "E";
            const toml::table *t = r.table(errors->get(name), std::string("[error.") + name + "]");
            if (!t)
                r.fail(errors,
                       std::string("no [error.") + name + "]: give the residual error of response " + name);
            read_error(*t, response, std::string("[error.") + name + "]");
        }
    }

    // [[arm]]
    const toml::node *arms = doc.get("arm");
    if (!arms) r.fail(nullptr, "no [[arm]]: give the doses of at least one arm");
    if (!arms->is_array_of_tables()) r.fail(arms, "arm must be an array of tables, [[arm]]");
    for (const toml::node &item : *arms->as_array()) {
        const toml::table &t = *item.as_table();
        r.only(t, "[[arm]]", {"name", "doses", "interval"});
        std::string name;
        if (const toml::node *n = t.get("name")) name = r.text(*n, "[[arm]] name");
        const toml::node *doses = t.get("doses");
        // toml++ does not count an empty array as an array of tables, so doses = [] is refused as
        // well.
        if (!doses || !doses->is_array_of_tables())
            r.fail(&item, "[[arm]] needs doses = [{ time = ..., amount = ... }, ...]");
        std::vector<fedorov_dose> list;
        for (const toml::node &d : *doses->as_array()) {
            const toml::table &dt = *d.as_table();
            r.only(dt, "a dose", {"time", "amount", "duration"});
            const toml::node *time = dt.get("time"), *amount = dt.get("amount");
            if (!time || !amount) r.fail(&d, "a dose needs its time and amount");
            const toml::node *duration = dt.get("duration");
            // A dose without a duration gets 0.
            list.push_back({r.number(*time, "a dose's time"), r.number(*amount, "a dose's amount"),
                            duration ? r.number(*duration, "a dose's duration") : 0.0});
        }
        double interval = 0.0;
        if (const toml::node *n = t.get("interval")) interval = r.number(*n, "[[arm]] interval");
        // arm only points into name and list, so both must stay alive and unchanged until
        // fedorov_model_add_arm returns. An unnamed arm, or one named "", is passed with a null
        // name.
        const fedorov_arm arm{name.empty() ? nullptr : name.c_str(), static_cast<int>(list.size()), list.data(),
                              interval};
        check(fedorov_model_add_arm(m, &arm), &item, "[[arm]]");
    }

    // [[sampling]]
    const toml::node *sampling = doc.get("sampling");
    if (!sampling) r.fail(nullptr, "no [[sampling]]: give the grid of sampling times");
    if (!sampling->is_array_of_tables()) r.fail(sampling, "sampling must be an array of tables, [[sampling]]");
    for (const toml::node &item : *sampling->as_array()) {
        const toml::table &t = *item.as_table();
        // Groups are numbered from 1 in the file's order, taken from how many are stored so far,
        // so that messages can tell several [[sampling]] tables apart.
        const std::string what = "[[sampling]] " + std::to_string(study.groups.size() + 1);
        r.only(t, what, {"responses", "times", "samples", "replicates", "min_spacing", "required"});
        SamplingGroup g;
        if (const toml::node *n = t.get("responses")) {
            if (!n->is_array()) r.fail(n, what + " responses must be an array, for example [\"C\", \"E\"]");
            for (const toml::node &x : *n->as_array())
                g.responses.push_back(r.choice(x, what + " responses", {"C", "E"}, {1, 2}));
        } else {
            // Without the key the group samples every response the model has: 1 alone, or 1 and 2.
            for (int response = 1; response <= fedorov_model_nresponses(m); response++)
                g.responses.push_back(response);
        }
        const toml::node *times = t.get("times");
        if (!times) r.fail(&item, what + " needs its times");
        g.times = r.numbers(*times, what + " times");
        const toml::node *samples = t.get("samples");
        if (!samples) r.fail(&item, what + " needs samples = K or samples = [FROM, TO]");
        if (samples->is_array()) {
            // samples = [2, 4] gives a minimum of 2 and a maximum of 4, while samples = 3 sets
            // both to 3. The maximum is used again below to derive the study's sample count.
            const toml::array &range = *samples->as_array();
            if (range.size() != 2) r.fail(samples, what + " samples = [FROM, TO] takes two numbers");
            g.min_samples = r.integer(*range.get(0), what + " samples");
            g.max_samples = r.integer(*range.get(1), what + " samples");
        } else {
            g.min_samples = g.max_samples = r.integer(*samples, what + " samples");
        }
        // These three are optional: an absent key leaves the member as SamplingGroup initialises
        // it.
        if (const toml::node *n = t.get("replicates")) g.replicates = r.boolean(*n, what + " replicates");
        if (const toml::node *n = t.get("min_spacing")) g.min_spacing = r.number(*n, what + " min_spacing");
        if (const toml::node *n = t.get("required")) g.required = r.numbers(*n, what + " required");
        study.groups.push_back(std::move(g));
    }

    // [design]
    const toml::table *design = r.table(doc.get("design"), "[design]");
    if (!design) r.fail(nullptr, "no [design] table: give samples = N (or subjects = n, or a cost and a budget)");
    r.only(*design, "[design]",
           {"samples", "subjects", "budget", "cost", "fim", "refine", "tolerance", "max_steps", "time_limit",
            "time_unit"});
    // Fetched together because the rules below depend on which of the four are present in
    // combination, not on their values.
    const toml::node *n_samples = design->get("samples"), *n_subjects = design->get("subjects"),
                     *n_budget = design->get("budget"), *n_cost = design->get("cost");
    if (n_cost) {
        const toml::table *cost = r.table(n_cost, "[design] cost");
        r.only(*cost, "[design] cost", {"subject", "sample"});
        study.costed = true;
        // Pairs each key with the member it fills, so that both costs pass the same tests. A key
        // left out keeps the member's initial value.
        for (const auto &[key, into] :
             {std::pair{"subject", &study.cost_subject}, std::pair{"sample", &study.cost_sample}})
            if (const toml::node *n = cost->get(key)) {
                *into = r.number(*n, std::string("[design] cost.") + key);
                if (*into < 0.0) r.fail(n, std::string("[design] cost.") + key + " must be 0 or more");
            }
        // One of the two may be 0: subject = 500 with sample = 0 passes, but 0 for both is
        // refused. Negative costs were refused above, so they cannot cancel out in the sum.
        if (!(study.cost_subject + study.cost_sample > 0.0))
            r.fail(n_cost, "[design] cost: a subject costs nothing; give subject = or sample = a positive cost");
    }
    // A budget has no meaning without a cost, and it already fixes the size, so neither subjects
    // nor samples may stand beside it.
    if (n_budget) {
        if (!n_cost) r.fail(n_budget, "[design] budget needs a cost: cost = { subject = ..., sample = ... }");
        study.budget = r.number(*n_budget, "[design] budget");
        if (!(study.budget > 0.0)) r.fail(n_budget, "[design] budget must be positive");
        if (n_subjects || n_samples)
            r.fail(n_budget, "[design] gives the study's size once: budget, subjects or samples");
    }
    if (!n_samples && !n_subjects && !n_budget && !sized_by_command_line)
        r.fail(design,
               "[design] needs the study's size: samples = N, the total number of samples, subjects = n, "
               "or with a cost budget = B (or give --subjects n or --budget B on the command line)");
    // Refuses samples as the only size once there is a cost; samples beside subjects passes.
    if (n_cost && n_samples && !n_subjects)
        r.fail(n_samples,
               "[design] with a cost, give the study's size as budget = B or subjects = n (N samples "
               "is no budget when a subject costs more than its samples)");
    if (n_subjects) {
        study.subjects = r.integer(*n_subjects, "[design] subjects");
        if (study.subjects < 1) r.fail(n_subjects, "[design] subjects must be at least 1");
    }
    if (n_samples) {
        study.samples = r.integer(*n_samples, "[design] samples");
        if (study.samples < 1) r.fail(n_samples, "[design] samples must be at least 1");
    } else {
        // The scale the candidates are read at: the subjects at the most
        // samples a candidate takes (the design's shares do not depend on
        // it; every summary is for the study's subjects, or its budget).
        long long per_subject = 0;
        // Each response of a group is sampled at the group's times, so a group counts its maximum
        // once per response. A maximum of 4 on C and E gives 8, a second group with 3 on C makes
        // 11, and 20 subjects then make 220.
        for (const SamplingGroup &g : study.groups)
            per_subject += static_cast<long long>(g.max_samples) * static_cast<long long>(g.responses.size());
        // The file's subjects come before those of the command line. With neither, as when only a
        // budget is given, the scale is that of one subject.
        const int subjects = study.subjects > 0 ? study.subjects : std::max(command_line_subjects, 1);
        // Computed in 64 bits, as the product can exceed an int, and raised to at least 1, the
        // least that samples = N accepts too.
        const long long total = std::max(1LL, static_cast<long long>(subjects) * per_subject);
        // Tested before the cast to int below. If the subjects came from the command line,
        // n_subjects is null and the message names the file without a line.
        if (total > INT32_MAX) r.fail(n_subjects, "[design] subjects: too many samples in all");
        study.samples = static_cast<int>(total);
    }
    // From here on the keys are optional: an absent one leaves the member as Study initialises it,
    // and one that is present is tested for its range at once, so that the message can point to
    // its line.
    if (const toml::node *n = design->get("max_steps")) {
        study.max_steps = r.integer(*n, "[design] max_steps");
        if (study.max_steps < 1) r.fail(n, "[design] max_steps must be at least 1");
    }
    if (const toml::node *n = design->get("time_limit")) {
        study.time_limit = r.number(*n, "[design] time_limit");
        // 0 is accepted here, as it is for the tolerance, whereas max_steps must be at least 1.
        if (study.time_limit < 0.0) r.fail(n, "[design] time_limit must be 0 or more seconds");
    }
    if (const toml::node *n = design->get("fim"))
        study.fim = r.choice(*n, "[design] fim", {"reduced", "full"}, {FEDOROV_FIM_REDUCED, FEDOROV_FIM_FULL});
    if (const toml::node *n = design->get("refine")) study.refine = r.boolean(*n, "[design] refine");
    if (const toml::node *n = design->get("tolerance")) {
        study.tolerance = r.number(*n, "[design] tolerance");
        if (study.tolerance < 0.0) r.fail(n, "[design] tolerance must be 0 or more");
    }
    if (const toml::node *n = design->get("time_unit")) study.time_unit = r.text(*n, "[design] time_unit");
    // Completes the text begun after [model], for example "1 compartment, IV bolus, CL; error C
    // proportional".
    study.description += "; error " + error_description;
    // Left to the end because it judges the model as a whole, once every table has been applied.
    // No single field is to blame for a refusal, so it is reported at the document itself.
    check(fedorov_model_check(m), &doc, "the model");
    return study;
}

}  // namespace fedorov_cli
