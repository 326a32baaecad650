/*
 * fedorov.h -- D-optimal population designs by Fedorov's exchange algorithm,
 * refined to a certified optimum for D, ED, Ds or A.
 *
 * This is the library's one public header. It is valid C99 and C++ and is the
 * contract of every exported operation: what it does, what it returns and who
 * owns what.
 *
 * Conventions
 *   - A symmetric p x p matrix is held packed: its lower triangle row after
 *     row, p(p+1)/2 doubles; element (i, j), j <= i, is at i(i+1)/2 + j.
 *   - Candidate numbers are 0-based inside the library (POPROT.num) and
 *     1-based at the host boundary and in the results file.
 *   - Arrays owned by the records are allocated zero-filled with calloc and
 *     released with free, so C callers may share them. Every allocation is
 *     checked at once. Inside an entry point (FedorovInit_R and the engine's
 *     fedorov_* operations) nothing ends the process: a failed allocation
 *     sends a message naming the array (for example "Out of memory: the check
 *     `p->tps!=NULL' failed.\n"), releases everything the call built, and
 *     the call returns FEDOROV_OUT_OF_MEMORY. A record operation called
 *     directly (PROTOC_alloc, lik, doptimal, ...) keeps its contract: a failed
 *     check sends the same message and ends the process.
 *   - Messages are single-byte ISO 8859-1 text sent through the message sink
 *     (fedorov_set_message_handler); by default they go to the standard error
 *     stream. The library writes nowhere else.
 *   - Nothing is thread-safe beyond "one optimisation per thread"; the random
 *     generators share one process-wide stream without a lock.
 */
#ifndef FEDOROV_H
#define FEDOROV_H

#if defined(__GNUC__) || defined(__clang__)
#define FEDOROV_API __attribute__((visibility("default")))
#else
#define FEDOROV_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Status codes written by FedorovInit_R into errcode.
 * ------------------------------------------------------------------------- */
#define FEDOROV_OK               0    /* success; 0 or more: iterations made */
#define FEDOROV_TOO_MANY        (-1)  /* design grew past p(p+1)/2 protocols */
#define FEDOROV_NO_ADDITION     (-10) /* singular design: nothing could be added */
#define FEDOROV_NO_CONVERGENCE  (-100)/* the frequency optimisation failed, or its
                                          frequencies no longer sum to 1 (or an
                                          internal error, with its message) */
#define FEDOROV_BAD_ARGUMENT    (-300)/* an argument is out of its bounds */
#define FEDOROV_FILE_ERROR      (-500)/* the candidate file could not be read,
                                          or a results record could not be
                                          written whole */
/* FedorovInit_R also returns FEDOROV_OUT_OF_MEMORY (-400, defined with the
 * engine's statuses below) when memory runs out. */

/* ---------------------------------------------------------------------------
 * Limits that every host applies as the library does.
 * ------------------------------------------------------------------------- */
#define FEDOROV_MAX_PARAMETERS      46340 /* the largest p: p(p+1) fits in a
                                             32-bit signed integer */
#define FEDOROV_FREQUENCY_TOLERANCE 1e-6  /* initial frequencies (and a
                                             design's) sum to 1 within this */
#define FEDOROV_ITERATION_CAP       100   /* the exchange loop stops after this
                                             many iterations */
#define FEDOROV_REFINE_TOLERANCE    1e-6  /* the refinement's default: it stops
                                             when max d <= bound (1 + this) */
/* p(p+1)/2: the doubles of a packed p x p matrix, and the most protocols of
 * a design of p parameters. */
#define FEDOROV_PACKED_SIZE(p) ((p) * ((p) + 1) / 2)

/* ---------------------------------------------------------------------------
 * Design records
 * ------------------------------------------------------------------------- */

/* An elementary protocol: a set of sampling times and its Fisher information
 * matrix for one subject. It lives by value in an array (the candidate array
 * or POPROT.pind) and owns its two arrays. */
typedef struct PROTOC {
    int ntps;       /* number of sampling times */
    double *tps;    /* ntps sampling times, in the order given */
    int npar;       /* p, the order of the Fisher matrix */
    double *fisher; /* p(p+1)/2 doubles, packed */
} PROTOC;

/* A population protocol: np elementary protocols with their frequencies, and
 * the design's Fisher matrix, its inverse and its determinant as last
 * evaluated by lik(). Slots np .. nmax-1 carry no meaning. */
typedef struct POPROT {
    int nmax;       /* capacity of num, pind and freq */
    int np;         /* slots 0 .. np-1 are in use */
    int npar;       /* p */
    int *num;       /* 0-based candidate index of each slot */
    PROTOC *pind;   /* the elementary protocols, by value */
    double *freq;   /* the frequency (weight) of each slot */
    double *fisher; /* sum of freq[i] * pind[i].fisher, packed */
    double *finv;   /* inverse of fisher, packed */
    double det;     /* determinant of fisher; 1.0 before any evaluation */
} POPROT;

/* A dense matrix of doubles held as nrow rows of ncol entries. */
typedef struct matrix {
    int nrow;
    int ncol;
    double **m;     /* m[i][j]: row i, column j */
} matrix;

/* Gives the caller's record p new zero-filled arrays: ntps times and
 * npar(npar+1)/2 Fisher entries, and sets ntps and npar. Arrays that p held
 * before are not released. */
FEDOROV_API void PROTOC_alloc(PROTOC *p, int ntps, int npar);

/* Copies src's ntps times and npar(npar+1)/2 Fisher entries (counts taken from
 * src) into dst's arrays, which must be at least as long. Allocates nothing
 * and leaves dst's counts unchanged. */
FEDOROV_API void PROTOC_copy(const PROTOC *src, PROTOC *dst);

/* Releases p's fisher, then its tps. The record itself and its counts stay;
 * the array fields become NULL. A NULL record is a no-op. */
FEDOROV_API void PROTOC_destroy(PROTOC *p);

/* Creates a population protocol with capacity nmax: np and npar set, nmax
 * zero candidate indices, nmax empty slots, nmax zero frequencies, zero
 * packed fisher and finv, det 1.0. The caller fills slots 0 .. np-1 and
 * finally releases it all with POPROT_free (or its slots, POPROT_destroy and
 * free() on the record block). */
FEDOROV_API POPROT *POPROT_alloc(int np, int npar, int nmax);

/* Releases finv, fisher, freq, the pind table and num, in this order. It
 * releases neither the slots' own arrays (release each slot in use with
 * PROTOC_destroy first) nor the record block. A NULL record is a no-op. */
FEDOROV_API void POPROT_destroy(POPROT *p);

/* Releases a population protocol in one call: the arrays of slots
 * 0 .. np-1 (PROTOC_destroy), the record's own arrays (POPROT_destroy), then
 * the block itself (free). For a record from POPROT_alloc or initprot whose
 * slots from np on hold no arrays (as every operation leaves them). A NULL
 * record is a no-op. */
FEDOROV_API void POPROT_free(POPROT *p);

/* Releases an array of count elementary protocols in one call: each record's
 * arrays (PROTOC_destroy), then the array (free). For the candidate array of
 * readfich_R, with count its ncand. A NULL array is a no-op. */
FEDOROV_API void PROTOC_array_free(PROTOC *cands, int count);

/* Creates an nrow x ncol matrix of zeros; release its rows and table with
 * matrix_destroy and the record block with free(). */
FEDOROV_API matrix *matrix_create(int nrow, int ncol);

/* Releases each row, then the table of rows; not the record block. A NULL
 * record is a no-op. */
FEDOROV_API void matrix_destroy(matrix *mat);

/* ---------------------------------------------------------------------------
 * Input
 * ------------------------------------------------------------------------- */

/* Creates (or empties) the results file resfile and writes its header line
 * "RESULTS FROM FILE <resfile>\n", then reads ncand candidates from candfile:
 * for each, a label (ignored), ntps, ntps sampling times and a full p x p
 * matrix of which the lower triangle is kept, scaled by N / ntps. Returns a
 * calloc'd array of ncand records (non-NULL even for ncand = 0), which the
 * caller releases with PROTOC_array_free(array, ncand) (or PROTOC_destroy on
 * each record and free() on the array).
 * Returns NULL, after a message, when candfile cannot be opened or
 * is short or malformed, when resfile cannot be created, or when resfile is
 * candfile. A candfile that cannot be opened gives "File [<candfile>] does
 * not exist...", followed, unless it is missing, by "Reason: <the system's
 * reason>" on the next line. A kept matrix entry that is not finite (inf,
 * nan, or a number beyond the range of a double) is malformed: "expected a
 * finite matrix entry (row i, column j)"; sampling times and the discarded
 * upper triangle may hold any number. Memory grows with the candidates and numbers
 * actually read: an ncand or ntps larger than the file holds fails at the
 * file's end (at once for ntps when the file has a size), never by an
 * allocation of the count. */
FEDOROV_API PROTOC *readfich_R(const char *candfile, const char *resfile,
                               int ncand, int p, int N);

/* Builds the initial population protocol from the candidate array:
 * protinit = {k, c1, ..., ck} with 1-based candidate numbers, freqprot the k
 * frequencies (copied unchanged). Capacity p(p+1)/2 + 1 with p the first
 * candidate's npar (k + 1 when k is larger; a negative k counts as 0); each
 * slot is a full copy of its candidate. Candidate numbers are not checked
 * against the array's length: the caller keeps them in range. Not evaluated:
 * fisher and finv are zero and det is 1.0. The caller owns the result and
 * releases it with POPROT_free. */
FEDOROV_API POPROT *initprot(const PROTOC *cands, const int *protinit,
                             const double *freqprot);

/* ---------------------------------------------------------------------------
 * D-criterion
 * ------------------------------------------------------------------------- */

/* Factors the n x n matrix a (n row pointers) in place by Crout's method with
 * implicit partial pivoting: L (unit diagonal, not stored) below, U on and
 * above the diagonal, of the row-permuted input. indx receives the row
 * exchanged at each column, *d the parity (+1.0 or -1.0). A zero pivot is
 * replaced by 1e-20. Returns 0, or 1 after the message
 * "Singular matrix in routine ludcmp \n" when some row has no nonzero entry
 * (the matrix is then unchanged and *d is 1.0). */
FEDOROV_API int ludcmp(double **a, int n, int *indx, double *d);

/* Solves a x = b with the factors and permutation left by ludcmp; b holds the
 * right-hand side on entry and the solution on return. */
FEDOROV_API void lubksb(double **a, int n, int *indx, double *b);

/* Evaluates the D-criterion: sets pop->fisher to the frequency-weighted sum
 * of the slots' matrices, then pop->det to its determinant and pop->finv to
 * its packed inverse, and returns the determinant (sign included). When the
 * sum has a row of zeros, returns -1e30 and leaves det and finv unchanged. */
FEDOROV_API double lik(POPROT *pop);

/* Sets pop->fisher to the frequency-weighted sum of the slots' matrices;
 * nothing else. */
FEDOROV_API void POPROT_calculefisher(POPROT *pop);

/* The variance function of candidate k: trace(cands[k].fisher * pop->finv),
 * of order cands[0].npar, read from finv as last evaluated. */
FEDOROV_API double matrace(int k, const PROTOC *cands, const POPROT *pop);

/* ---------------------------------------------------------------------------
 * Exchange algorithm
 * ------------------------------------------------------------------------- */

/* Runs the exchange loop on pop (changed in place), appending the initial
 * record and one record per iteration to the results file path. Returns the
 * number of completed iterations (0 to 100), or -1 (more than p(p+1)/2
 * protocols), -10 (nothing could be added to a singular design), -100
 * (the frequency optimisation failed) or -500 (FEDOROV_FILE_ERROR: a record
 * could not be opened or written whole; ecritprot's message says why, and
 * the run stops there). */
FEDOROV_API int main_opt(const PROTOC *cands, POPROT *pop, const char *path,
                         int ncand);

/* Adds the absent candidate with the largest variance function when it
 * exceeds npar, with Fedorov's step length as its frequency, scaling the
 * others by (1 - alpha); then evaluates lik. Needs finv to match the design.
 * Returns 0 when a protocol was added, 1 otherwise (also on a full design,
 * which is never written past its capacity). The candidates are scanned on
 * the library's default number of threads (see fedorov_options.threads);
 * the choice is the same for every count. */
FEDOROV_API int ajout(const PROTOC *cands, POPROT *pop, int ncand);

/* Fills grad[0 .. np-1] with the projected gradient of the criterion with
 * respect to the frequencies over the active slots (frequency >= 1e-8, or the
 * slot `entering`), the mean taken over np - nzero slots; *maxabs receives the
 * largest absolute component. Evaluates lik first. Returns the highest
 * active slot with a negative component, or -1. */
FEDOROV_API int project_grad(POPROT *pop, const PROTOC *cands, double *grad,
                             int entering, double *maxabs, int nzero);

/* Optimises the frequencies of pop's protocols (the protocols themselves stay)
 * by projected gradient steps with boundary steps, halving and re-entry.
 * Returns the final zero count, or -10 after
 * "Pb with convergence in doptimal \n" when 500 cycles did not suffice. */
FEDOROV_API int doptimal(POPROT *pop, const PROTOC *cands);

/* Drops every protocol whose frequency is below 1e-8 and moves the others
 * down in their order, releasing the arrays left behind. Frequencies are not
 * rescaled; fisher, det and finv become stale. */
FEDOROV_API void tassement(POPROT *pop);

/* Re-entry test: evaluates lik, then returns the first slot whose frequency
 * is at most 1e-8 and whose variance function exceeds npar, lowering *nzero
 * by one; -1 when there is none. */
FEDOROV_API int takeout_k(POPROT *pop, const PROTOC *cands, int *nzero);

/* Step-length search: tries freq = dir * (lambda * f) + base for f = 1/2,
 * 1/4, ... until lik beats *best (then base and *best take the new values;
 * returns 0 when the gain relative to ref exceeds 1e-6, else 1) or
 * lambda * f * scale <= 1e-4 (frequencies reset to base; returns 1). */
FEDOROV_API int optim_lambda(POPROT *pop, const double *dir, double *base,
                             double *best, double lambda, double ref,
                             double scale);

/* ---------------------------------------------------------------------------
 * Host entry point (R's .C interface)
 *
 *   files    [2]  candidate file name, results file name (any length)
 *   dims     [3]  ncand, p, N
 *   nprot    [1]  out: protocols in the final design
 *   numprot  [p(p+1)/2]  out: their 1-based candidate numbers
 *   propsubj [p(p+1)/2]  out: their shares of the subjects
 *   ntpsprot [p(p+1)/2]  out: their numbers of sampling times
 *   tpsprot  [sum of ntps] out: their sampling times, one after the other
 *   fisherpop[p(p+1)/2]  out: the design's Fisher matrix, packed
 *   errcode  [1]  out: status (FEDOROV_* above)
 *   protinit [1+k] k, then k 1-based candidate numbers
 *   freqprot [p(p+1)/2] in: k initial frequencies; out: final frequencies
 *
 * Before any file is touched the arguments are checked (FEDOROV_BAD_ARGUMENT,
 * one message naming the argument): ncand >= 1, p from 1 to
 * FEDOROV_MAX_PARAMETERS, N >= 1, k from 0 to p(p+1)/2, candidate numbers in
 * 1..ncand, and the k initial frequencies finite, not negative and summing
 * (in order) to 1 within FEDOROV_FREQUENCY_TOLERANCE.
 * A candidate whose matrix is not positive semi-definite (within
 * FEDOROV_MATRIX_TOLERANCE times its largest absolute entry), as no Fisher
 * information matrix can be, is refused after the read with
 * FEDOROV_FILE_ERROR and a message naming it.
 * A start whose Fisher matrix can be factored but is singular (a pivot had to
 * be nudged, or the determinant is not positive and finite) ends with
 * FEDOROV_NO_ADDITION and its messages after the initial record; no run ends
 * in success with a determinant that is not positive and finite, or a Fisher
 * matrix that is not positive definite.
 * On a negative status only errcode is written.
 * ------------------------------------------------------------------------- */
FEDOROV_API void FedorovInit_R(char **files, int *dims, int *nprot,
                               int *numprot, double *propsubj, int *ntpsprot,
                               double *tpsprot, double *fisherpop,
                               int *errcode, int *protinit, double *freqprot);

/* ---------------------------------------------------------------------------
 * Reporting
 * ------------------------------------------------------------------------- */

/* Appends one record of pop to the results file path ("INITIALISATION" when
 * iteration is -1, else "ITERATION  <iteration>"), after evaluating lik.
 * Returns 0 when the record is whole on disk; EOF (negative) when a write or
 * the close failed (a full disk, a short write), after the message
 * "Cannot write results file [<path>]: <the system's reason>"; or, when the
 * file cannot be opened, the length of the message sent instead (positive). */
FEDOROV_API int ecritprot(const char *path, POPROT *pop, int iteration);

/* Console dumps through the message sink: times and Fisher matrix of one protocol; the
 * protocols of a design (with their Fisher matrices when flag == 1); a
 * design's fisher and finv; every entry of a matrix. */
FEDOROV_API void PROTOC_print(const PROTOC *p);
FEDOROV_API void POPROT_print(const POPROT *p, int flag);
FEDOROV_API void POPROT_printfisher(const POPROT *p);
FEDOROV_API void matrix_print(const matrix *mat);

/* Writes the warning that the design has outgrown p(p+1)/2 protocols. */
FEDOROV_API void index_limit(void);

/* ---------------------------------------------------------------------------
 * Random generators (one process-wide stream, no lock)
 * ------------------------------------------------------------------------- */

/* Uniform deviate in [2^-31, 1 - 2^-23]: minimal standard generator with a
 * 32-entry shuffle table. A state of 0 or below rebuilds the table. */
FEDOROV_API float ran1(int *state);

/* Standard normal deviate by the polar method, from ran1's stream. */
FEDOROV_API float gauss1(int *state);

/* The runtime's rand(), as a real number, unscaled. */
FEDOROV_API double randu(void);

/* A state for ran1 and gauss1; starts at -10. Not used by the library. */
FEDOROV_API extern int seed;

/* Reserved for the host; starts at 0. Not used by the library. */
FEDOROV_API extern int ierr;

/* ===========================================================================
 * Engine API
 *
 * The operations below let any host (a program, an R package, other native
 * code) run an optimisation from memory. They never end the process and never
 * write to stderr except through the message sink; every one returns a status
 * (FEDOROV_OK or a negative FEDOROV_* code) and, on failure, has sent one
 * message naming what was wrong and where, and has kept nothing.
 * ======================================================================== */

#define FEDOROV_INTERRUPTED      (-200)/* the progress callback asked to stop */
#define FEDOROV_LIMIT_REACHED    (-250)/* refinement: iteration or time limit
                                          reached before the tolerance */
#define FEDOROV_OUT_OF_MEMORY    (-400)/* an allocation failed; the message
                                          names the array; everything the
                                          call built is released (also from
                                          FedorovInit_R) */

/* What a status means, in a few words ("success" for FEDOROV_OK and any
 * value above, the iterations of FedorovInit_R; "out of memory", ...), for
 * every status of this header; "unknown status" for any other value. The
 * text is static and never changes. */
FEDOROV_API const char *fedorov_status_string(int status);

/* The status's name in this header ("FEDOROV_NO_ADDITION"; "FEDOROV_OK" for
 * 0 and above), or NULL for a value that is no status. */
FEDOROV_API const char *fedorov_status_name(int status);

/* ---------------------------------------------------------------------------
 * Message sink
 *
 * Every message of the library goes through one sink. The default writes each
 * message's bytes to stderr unchanged. A handler receives each message as a
 * NUL-terminated ISO 8859-1 string (line ends included, exactly the bytes the
 * default would write) with the context pointer given here. The handler set
 * here is process-wide: install it before starting optimisations, not during
 * one. An optimisation given its own handler (fedorov_options.message_handler)
 * sends every message of that call to it alone, so that optimisations on
 * several threads each receive their own.
 * Each message is one logical message or line, except the console dumps
 * (PROTOC_print and the others), which arrive in pieces whose bytes together
 * are the dump.
 * ------------------------------------------------------------------------- */
typedef void (*fedorov_message_handler)(void *context, const char *message);

/* Installs handler with its context; NULL restores the default. */
FEDOROV_API void fedorov_set_message_handler(fedorov_message_handler handler,
                                             void *context);

/* ---------------------------------------------------------------------------
 * Candidate sets
 *
 * An opaque, read-only set of candidate protocols, scaled by N / ntps as the
 * file reader scales them. Its records keep the PROTOC layout and may be
 * passed to every operation that takes a candidate array (ajout, matrace,
 * initprot, ...); they belong to the set and are released with it, never
 * with PROTOC_destroy or free(). Every record's times and Fisher entries lie
 * in one block owned by the set. A set is never changed after it is built,
 * so several threads may read it at once.
 *
 * Every route into a set checks each candidate's matrix (the one kept, of
 * p(p+1)/2 entries) positive semi-definite within FEDOROV_MATRIX_TOLERANCE
 * (or the tolerance given) times its largest absolute entry: a Fisher matrix
 * that is not is no information, and would steer the optimisation by a
 * meaningless inverse. (FedorovInit_R and readfich_R read what the file holds
 * as they always have.)
 * ------------------------------------------------------------------------- */
typedef struct fedorov_candidates fedorov_candidates;

#define FEDOROV_MATRIX_TOLERANCE 1e-8 /* relative, for the matrix checks */

/* A fault of a candidate's matrix: its kind, the candidate (from 1), and for
 * an entry (not finite, or one of an unequal pair) its row and column (from
 * 1); kind 0 is none. */
#define FEDOROV_MATRIX_NOT_FINITE       1
#define FEDOROV_MATRIX_NOT_SYMMETRIC    2
#define FEDOROV_MATRIX_NOT_SEMIDEFINITE 3
typedef struct fedorov_matrix_fault {
    int kind;
    int candidate;
    int row;
    int column;
} fedorov_matrix_fault;

/* Builds a set of ncand candidates of p parameters from the caller's memory:
 * ntps[c] sampling times for candidate c; times holds every candidate's times
 * one candidate after the other (sum of ntps doubles; any values); fisher holds
 * ncand full p x p matrices for one subject, row-major, one after the other,
 * of which the lower triangle is kept (the upper is not read), each entry v
 * becoming N * v / ntps, computed as (double)N * v / (double)ntps exactly as
 * readfich_R does: the same numbers written to a file with %.17g and read
 * back give the same set, bit for bit.
 * Returns FEDOROV_OK with *out owning a copy (the caller's arrays are not
 * kept), or, with *out NULL and one message: FEDOROV_BAD_ARGUMENT for
 * ncand < 1, p out of 1..FEDOROV_MAX_PARAMETERS, N < 1, a NULL array,
 * ntps[c] < 1, a kept matrix entry that is not finite (the message names the
 * candidate, numbered from 1, and the entry) or a kept matrix that is not
 * positive semi-definite within FEDOROV_MATRIX_TOLERANCE times its largest
 * entry; FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_candidates_from_memory(int ncand, int p, int N,
                                               const int *ntps,
                                               const double *times,
                                               const double *fisher,
                                               fedorov_candidates **out);

/* Builds a set as fedorov_candidates_from_memory does (fisher: ncand p x p
 * matrices one after the other; candidate c's entry i p + j, j <= i, is the
 * kept entry (i, j), scaled by N / ntps[c]), from matrices that the caller
 * holds whole, in R's column-major layout for instance (the kept triangle is
 * then R's upper one), and times given per candidate: times[c] holds its
 * ntps[c] times. Each matrix is checked in full: finite, symmetric (entries
 * i p + j and j p + i within tolerance times its largest |entry|) and
 * positive semi-definite within the same; tolerance >= 0 (R uses
 * FEDOROV_MATRIX_TOLERANCE). borrow_times = 1 keeps the times where they
 * are (the set points at them: the caller keeps them unchanged while the set
 * lives); 0 copies them. The candidates are checked and written on threads
 * threads (0: the library's default); the set and the fault are the same for
 * every count. Returns FEDOROV_OK with *out owning the set, or, with *out
 * NULL and one message: FEDOROV_BAD_ARGUMENT for an argument out of its
 * bounds or the first faulty matrix in candidate order, which *fault (unless
 * NULL) then describes (its row and column name the entry c p^2 + (row - 1) +
 * (column - 1) p, R's [row, column]); FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_candidates_from_arrays(int ncand, int p, int N,
                                               const int *ntps,
                                               const double *const *times,
                                               int borrow_times,
                                               const double *fisher,
                                               double tolerance, int threads,
                                               fedorov_matrix_fault *fault,
                                               fedorov_candidates **out);

/* Reads a candidate file (the grammar, scaling and messages of readfich_R)
 * into a set without creating any results file. ncand >= 1 reads that many
 * candidates and ignores what follows; ncand = 0 reads every whole candidate
 * of the file in the same pass (a trailing partial candidate is an error
 * naming its candidate and line; an empty file holds no candidate and is an
 * error). As in readfich_R, a kept matrix entry must be finite (inf, nan or
 * a number beyond the range of a double is refused, naming file, candidate
 * and line), and a kept matrix that is not positive semi-definite within
 * FEDOROV_MATRIX_TOLERANCE times its largest entry is refused, naming file
 * and candidate; sampling times may be any number. threads is the number of
 * threads that may read (0: the library's default, 1: none is created); the
 * set and every message are the same for every thread count. The set
 * remembers the file, and fedorov_optimise never writes a results file over
 * it. Returns FEDOROV_OK with *out owning the set, or, with *out NULL and
 * one message: FEDOROV_BAD_ARGUMENT (a NULL path, ncand < 0, p out of
 * 1..FEDOROV_MAX_PARAMETERS, N < 1, threads < 0), FEDOROV_FILE_ERROR (the
 * file cannot be opened, is short or malformed, or holds a matrix that is not
 * positive semi-definite within FEDOROV_MATRIX_TOLERANCE times its largest
 * entry, which the message names) or FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_candidates_read(const char *path, int ncand, int p,
                                        int N, int threads,
                                        fedorov_candidates **out);

/* fedorov_candidates_read without the scaling: every kept matrix entry is the
 * number the file writes, bit for bit, for a host that hands the file's own
 * numbers on (its samples are 0; fedorov_optimise and
 * fedorov_candidates_with_cost refuse such a set, FEDOROV_BAD_ARGUMENT). The
 * same grammar, checks, messages and statuses (N aside). */
FEDOROV_API int fedorov_candidates_read_unscaled(const char *path, int ncand,
                                                 int p, int threads,
                                                 fedorov_candidates **out);

/* The set's number of candidates, its p and the N it was scaled by (0 for a
 * NULL set, or one read unscaled). */
FEDOROV_API int fedorov_candidates_count(const fedorov_candidates *cands);
FEDOROV_API int fedorov_candidates_npar(const fedorov_candidates *cands);
FEDOROV_API int fedorov_candidates_samples(const fedorov_candidates *cands);
/* The largest ntps of the set. */
FEDOROV_API int fedorov_candidates_largest_ntps(const fedorov_candidates *cands);
/* The set's records, fedorov_candidates_count of them, owned by the set and
 * valid until it is released. */
FEDOROV_API const PROTOC *fedorov_candidates_records(const fedorov_candidates *cands);
/* Releases the set and its records. NULL is a no-op. */
FEDOROV_API void fedorov_candidates_free(fedorov_candidates *cands);

/* ---------------------------------------------------------------------------
 * Costs
 *
 * A subject who follows candidate c costs cost_c (a cost per subject plus a
 * cost per sample, c0 + c1 ntps_c, or any positive number per candidate), and
 * the study may spend the budget B. The design of most information for the
 * money maximises det(sum_c n_c F_c), F_c one subject's Fisher matrix and n_c
 * the subjects of candidate c, subject to sum_c n_c cost_c = B. With
 * w_c = n_c cost_c / B, the share of the budget spent on candidate c, that
 * information is sum_c w_c (B / cost_c) F_c: the D-optimal design over the
 * candidates' matrices scaled by B / cost_c, whose frequencies are then the
 * shares of the budget, and candidate c serves n_c = w_c B / cost_c subjects
 * (Fedorov and Leonov, Optimal Design for Nonlinear Response Models, 2014,
 * sec. 4.1). The scaling N / ntps of every other set is the case cost_c =
 * ntps_c (one unit per sample, nothing per subject) with B = N. Scaling B
 * scales every matrix alike and leaves the optimal shares unchanged, so a
 * study of a given number of subjects n takes the same design, costing
 * n / sum_c (w_c / cost_c).
 * ------------------------------------------------------------------------- */
typedef struct fedorov_cost {
    double budget;       /* B: positive and finite */
    double per_subject;  /* c0 >= 0, finite */
    double per_sample;   /* c1 >= 0, finite; cost_c = c0 + c1 ntps_c, which
                            must be positive for every candidate */
    int ncosts;          /* 0, or the set's count: then costs replaces
                            c0 + c1 ntps_c */
    const double *costs; /* ncosts positive finite costs, candidate by
                            candidate (read during the call only) */
} fedorov_cost;

/* Sets *cost to one unit per sample, nothing per subject, no budget (0, to
 * be set) and no list of costs. */
FEDOROV_API void fedorov_cost_init(fedorov_cost *cost);

/* A new set of cands' candidates (the same count, times and order), each
 * matrix scaled by B / cost_c instead of the scaling it had: for a set
 * scaled by N / ntps, entry x becomes x (ntps_c B) / (N cost_c), so one
 * subject's matrix F_c enters as B F_c / cost_c; cands itself is unchanged
 * and may be released. Every operation takes the new set as any other; its
 * designs' frequencies are shares of the budget and their subjects
 * w_c B / cost_c (fedorov_design.subjects and .budget). Its samples are 0
 * (fedorov_candidates_samples): it is scaled by the budget. The same input
 * gives the same set bit for bit. Returns FEDOROV_OK with *out owning the
 * set, or, with *out NULL and one message naming the field:
 * FEDOROV_BAD_ARGUMENT (a NULL pointer, a budget or cost out of its bounds,
 * a candidate whose cost is not positive, ncosts neither 0 nor the set's
 * count) or FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_candidates_with_cost(const fedorov_candidates *cands,
                                             const fedorov_cost *cost,
                                             fedorov_candidates **out);

/* The budget B a set is scaled by: N for a set scaled by samples, the
 * budget of fedorov_candidates_with_cost; 0 for a NULL set. */
FEDOROV_API double fedorov_candidates_budget(const fedorov_candidates *cands);

/* What one subject of candidate (1-based) costs in the set's scaling: its
 * ntps for a set scaled by samples; 0 for a NULL set or a number out of
 * range. */
FEDOROV_API double fedorov_candidates_cost(const fedorov_candidates *cands,
                                           int candidate);

/* ---------------------------------------------------------------------------
 * Greedy start
 *
 * A non-singular initial design of at most p(p+1)/2 candidates: each step
 * adds the candidate of largest variance function against a ridge of 1e-6
 * times the candidates' mean diagonal plus the candidates already chosen,
 * until the design with equal frequencies is non-singular (no row of zeros,
 * a positive finite determinant, every variance inflation factor
 * F_ii (F^-1)_ii from 0.5 to below 1e10). Ties go to the lowest candidate
 * number. The candidates are scanned on the library's default number of
 * threads (inside fedorov_optimise, the run's); the choice is the same for
 * every count. Writes the 1-based candidate numbers, in the order chosen, to
 * candidates (the caller's array of p(p+1)/2 ints) and their count to *count
 * (0 on a failure). Returns FEDOROV_OK, or, after one message:
 * FEDOROV_NO_ADDITION (no candidate carries information on some parameter,
 * or no non-singular start of at most p(p+1)/2 candidates exists),
 * FEDOROV_BAD_ARGUMENT (a NULL pointer) or FEDOROV_OUT_OF_MEMORY.
 * ------------------------------------------------------------------------- */
FEDOROV_API int fedorov_greedy_start(const fedorov_candidates *cands,
                                     int *candidates, int *count);

/* ---------------------------------------------------------------------------
 * Design criteria
 *
 * The criterion phi(xi) that a design xi (frequencies w_c on the candidates,
 * M = sum w_c F_c) maximises. Each is concave; its variance function d_c is
 * the derivative of phi towards candidate c, and by the general equivalence
 * theorem (Kiefer 1974; Pukelsheim, Optimal Design of Experiments, 1993,
 * ch. 7) a design is optimal exactly when max_c d_c reaches the criterion's
 * bound b, where b / max_c d_c bounds its efficiency from below:
 *   D   phi = log det M; d_c = tr(M^-1 F_c); b = p; (det M / det M*)^(1/p)
 *       >= p / max d (Kiefer and Wolfowitz 1960).
 *   ED  the expected log-determinant over S parameter scenarios, the same
 *       candidates (same order, same sampling times) with Fisher matrices
 *       F_c,s under scenario s and weights v_s: phi = sum_s v_s log det M_s;
 *       d_c = sum_s v_s tr(M_s^-1 F_c,s); b = p; exp((phi - phi*) / p)
 *       >= p / max d (Fedorov 1972, sec. 2.6; Atkinson, Donev and Tobias
 *       2007, ch. 18).
 *   Ds  s parameters of interest, the other b = p - s a nuisance: with M
 *       partitioned into the interest block M_ii, the nuisance block M_nn
 *       and M_in, phi = log det C, C = M_ii - M_in M_nn^- M_ni the
 *       information on the parameters of interest; d_c = tr(M^-1 F_c) -
 *       tr(M_nn^-1 F_c,nn) when M is non-singular; b = s;
 *       (det C / det C*)^(1/s) >= s / max d (Silvey 1980, ch. 5; Pukelsheim
 *       1993, sec. 7.20). The design need only make the parameters of
 *       interest estimable: a singular nuisance block is inverted by the
 *       symmetric generalised inverse of its pivoted Cholesky factor
 *       (pivots below 1e-12 of the scaled diagonal are its null space), and
 *       d_c = tr(G C^-1 G' F_c) with G = [I; -M_nn^- M_ni], which with any
 *       generalised inverse proves the same efficiency bound.
 *   A   with a weight matrix W (symmetric, positive semi-definite, not 0):
 *       phi = -tr(W M^-1); d_c = tr(M^-1 W M^-1 F_c); b = tr(W M^-1);
 *       tr(W M*^-1) / tr(W M^-1) >= tr(W M^-1) / max d (Kiefer 1974;
 *       Pukelsheim 1993, sec. 9.8).
 * A design is singular for a criterion when phi is not finite: M (D, A),
 * some M_s (ED) or C (Ds) not positive definite to working precision.
 * ------------------------------------------------------------------------- */
#define FEDOROV_CRITERION_D  0 /* log det M, the default */
#define FEDOROV_CRITERION_ED 1 /* expected log det over scenarios */
#define FEDOROV_CRITERION_DS 2 /* log det of the interest parameters' information */
#define FEDOROV_CRITERION_A  3 /* -tr(W M^-1), the weighted average variance */

typedef struct fedorov_criterion {
    int kind;                   /* FEDOROV_CRITERION_*; the fields of the
                                   other kinds must be 0 / NULL */
    /* Ds */
    int ninterest;              /* s, from 1 to p */
    const int *interest;        /* s distinct 1-based parameter numbers */
    /* A */
    const double *weights;      /* W, packed (p(p+1)/2 doubles): finite,
                                   symmetric positive semi-definite (within
                                   1e-10 of its diagonal's scale), not 0;
                                   NULL: the identity */
    /* ED */
    int nscenarios;             /* S >= 1 */
    const fedorov_candidates *const *scenarios; /* S sets, each of the
                                   optimisation's count, p and N, and the
                                   same ntps and sampling times (bit for
                                   bit) candidate by candidate */
    const double *scenario_weights; /* S positive finite weights summing (in
                                   order) to 1 within 1e-6; NULL: 1/S each */
} fedorov_criterion;

/* Sets every field of *criterion to zero / NULL: the D-criterion. */
FEDOROV_API void fedorov_criterion_init(fedorov_criterion *criterion);

/* The criterion's short name: "D", "ED", "Ds", "A"; NULL for a kind that
 * is none. */
FEDOROV_API const char *fedorov_criterion_name(int kind);

/* ---------------------------------------------------------------------------
 * Optimisation from memory
 * ------------------------------------------------------------------------- */

/* Called on the optimising thread after the initial record (iteration -1)
 * and after every completed iteration (0, 1, ...), with the number of
 * protocols and the determinant exactly as the results file records them
 * (whether or not one is written). A nonzero return stops the run: it then
 * ends with FEDOROV_INTERRUPTED, after the message "Optimisation interrupted
 * after iteration <k>, as the host asked" (or "after the initial record, as
 * the host asked"), and releases everything it built. The
 * callback must not call back into the optimisation. */
typedef int (*fedorov_progress_callback)(void *context, int iteration,
                                         int nprot, double det);

/* Asked on the optimising thread from inside the long steps of a run (the
 * greedy start, the scans of the candidates, the factorisation and
 * inversion of every design's matrix, the refinement's factorisations),
 * after every few million floating-point operations: so a host can stop a
 * run of a large p within a fraction of a second, where the progress
 * callback is reached only between records. A nonzero return stops the run:
 * it ends with FEDOROV_INTERRUPTED, after the message "Optimisation
 * interrupted within a step, as the host asked", and releases everything it
 * built. It must not call back into the library. */
typedef int (*fedorov_interrupt_check)(void *context);

typedef struct fedorov_options {
    int ninit;                 /* k initial candidates, 0 to p(p+1)/2;
                                  0: the greedy start (fedorov_greedy_start)
                                  with equal frequencies */
    const int *init;           /* k 1-based candidate numbers (distinct) */
    const double *freq;        /* k finite, non-negative frequencies summing
                                  (in order) to 1 within
                                  FEDOROV_FREQUENCY_TOLERANCE; NULL: 1/k
                                  each; must be NULL when ninit is 0 */
    const char *results_file;  /* results file, created afresh with the
                                  header line and records of FedorovInit_R;
                                  NULL: nothing is written to disk */
    fedorov_progress_callback progress; /* NULL: none */
    void *progress_context;
    int threads;               /* 0: the library's default, the machine's
                                  cores up to 8, or the environment's
                                  FEDOROV_THREADS (1 .. 256) when set;
                                  1: no thread is created;
                                  at most 256 are used. Outputs are the same
                                  for every count */
    int refine;                /* 0: the exchange algorithm alone; 1: the
                                  refinement after it (see below) */
    double tolerance;          /* refinement: stop when max d <= p(1 + tol);
                                  0 means FEDOROV_REFINE_TOLERANCE */
    int max_refine_steps;      /* refinement: exchange step limit; 0: 1000 */
    double time_limit;         /* refinement: seconds; 0: none. It only stops
                                  the refinement, between two steps */
    fedorov_message_handler message_handler; /* NULL: the process-wide sink;
                                  else every message of this call, sent on
                                  the calling thread, goes to it alone */
    void *message_context;     /* passed to message_handler */
    const fedorov_criterion *criterion; /* the criterion the refinement
                                  optimises (read during the call only);
                                  NULL: D. With any other the refinement
                                  always runs (refine is taken as 1) */
    fedorov_interrupt_check interrupt; /* NULL: none */
    void *interrupt_context;   /* passed to interrupt */
} fedorov_options;

/* The refinement (refine = 1) starts from the exchange algorithm's final
 * design, also when the exchange ended with FEDOROV_TOO_MANY or
 * FEDOROV_NO_CONVERGENCE (its message is still sent), and seeks the
 * D-optimal design over the whole candidate set, for Fisher matrices of any
 * rank:
 *   - support reduction: a design of more than p(p+1)/2 protocols loses
 *     protocols along null combinations of their Fisher matrices (the
 *     design's Fisher matrix is kept, or multiplied by a factor above 1);
 *   - polish: the frequencies optimised on the design's protocols by Newton
 *     steps on the simplex of frequencies;
 *   - exchange steps: the candidates of largest variance function d join the
 *     design and the frequencies are polished again, until the equivalence
 *     theorem's max d <= p (1 + tolerance), which proves the D-efficiency at
 *     least 1 / (1 + tolerance).
 * It ends with FEDOROV_OK, or FEDOROV_LIMIT_REACHED at max_refine_steps or
 * time_limit (or when rounding stops progress): the design reached is then
 * returned all the same, max_variance giving its bound p / max_variance.
 * Its decisions depend on the data alone, so its outputs are the same for
 * every thread count. When the exchange ended with FEDOROV_NO_ADDITION or
 * FEDOROV_INTERRUPTED, the refinement does not run and the record is the
 * exchange's. With refine = 0 nothing differs from the exchange alone.
 *
 * With a criterion other than D the run is the same exchange algorithm on
 * cands (its D-criterion: the start, the history, the progress callback and
 * the results file's records are those of D), followed by the refinement of
 * the criterion, which starts from the exchange's design and stops at
 * max d <= b (1 + tolerance), b the criterion's bound; its outcome is the
 * design returned. The exchange's design is D-optimal for cands, which for
 * ED is the nominal set (any set of the scenarios' candidates, often one of
 * them), so the refinement starts near the optimum of every criterion. A
 * refinement that cannot start (the exchange's design singular for the
 * criterion: for Ds, C singular) ends with FEDOROV_NO_ADDITION. The design's
 * Fisher matrix, determinant, shares and the results file's "REFINEMENT"
 * record are those of cands. */

/* Sets every field of *options to its default (zero / NULL). Call it first,
 * then set what you need. */
FEDOROV_API void fedorov_options_init(fedorov_options *options);

/* The outcome of fedorov_optimise: the record and every array it points to
 * are allocated by the library and released together by fedorov_design_free.
 * On a negative status nprot is 0 and every per-protocol array, times and
 * fisher are NULL (det 0); the history and the start are always there. */
typedef struct fedorov_design {
    int status;         /* FEDOROV_OK or the run's negative status; after
                           the refinement, its status (FEDOROV_OK or
                           FEDOROV_LIMIT_REACHED) */
    int iterations;     /* on success FedorovInit_R's errcode, the iterations
                           made (0 to 100); on a failure the iteration
                           records made */
    int npar;           /* p */
    int samples;        /* N */
    int nprot;          /* protocols in the final design */
    int *candidates;    /* [nprot] 1-based candidate numbers */
    double *frequencies;/* [nprot] frequencies (shares of the N samples) */
    double *shares;     /* [nprot] shares of the subjects */
    double *subjects;   /* [nprot] subjects implied: freq * N / ntps */
    int *ntps;          /* [nprot] numbers of sampling times */
    int *time_offsets;  /* [nprot + 1] protocol i's times are
                           times[time_offsets[i] .. time_offsets[i+1]-1] */
    double *times;
    double *fisher;     /* [p(p+1)/2] the design's Fisher matrix, packed */
    double det;         /* its determinant */
    int nhistory;       /* records: the start, then one per iteration of
                           the exchange */
    int *history_nprot; /* [nhistory] */
    double *history_det;/* [nhistory] */
    int nstart;         /* the start used (given or greedy) */
    int *start;         /* [nstart] 1-based candidate numbers */
    double *start_freq; /* [nstart] */
    /* refinement (zero when it did not run); the arrays above then hold
       the refined design */
    int refine_steps;   /* exchange steps of the refinement */
    int reductions;     /* protocols dropped by support reduction */
    int polished;       /* 1 when the frequency polish ran */
    double max_variance;/* max d over every candidate for the design
                           returned: bound / max_variance bounds its
                           efficiency for the criterion from below */
    /* the criterion (also without the refinement) */
    int criterion;      /* FEDOROV_CRITERION_* */
    double criterion_value; /* refinement: phi of the design returned */
    double bound;       /* refinement: the criterion's bound b for it (D,
                           ED: p; Ds: s; A: tr(W M^-1)) */
    int exchange_status;/* the exchange algorithm's own outcome: FEDOROV_OK,
                           or the failure (FEDOROV_TOO_MANY,
                           FEDOROV_NO_CONVERGENCE) that the refinement went
                           past; its message was sent during the run */
    double budget;      /* the budget B the frequencies share: N for a set
                           scaled by samples (fedorov_candidates_with_cost) */
} fedorov_design;

/* Runs one optimisation on cands, with the algorithm, arithmetic and order of
 * operations of FedorovInit_R: on the same candidates and start, the design,
 * frequencies, shares, Fisher matrix, status, messages and results file are
 * byte-identical (the status as FEDOROV_OK plus iterations on success).
 * options NULL means every default. The options are checked first; then the
 * start is chosen, the results file (if any) created, and the exchange loop
 * run. Like FedorovInit_R it refuses a singular start: one whose Fisher
 * matrix needed a nudged pivot or whose determinant is not positive and
 * finite ends with FEDOROV_NO_ADDITION after its initial record, and no run
 * ends in success with such a determinant, or with a Fisher matrix that is
 * not positive definite. With the refinement, the results
 * file gets the refined design as a further record in the same format,
 * titled "REFINEMENT  <refine_steps>". Returns, as (*out)->status:
 *   FEDOROV_OK              success;
 *   FEDOROV_TOO_MANY, FEDOROV_NO_ADDITION, FEDOROV_NO_CONVERGENCE
 *                           the run's failures, with FedorovInit_R's messages
 *                           (FEDOROV_NO_ADDITION also when no greedy start
 *                           exists; FEDOROV_NO_CONVERGENCE also for an
 *                           internal error, "Internal error: ...");
 *   FEDOROV_INTERRUPTED     the progress callback stopped the run;
 *   FEDOROV_LIMIT_REACHED   the refinement's step or time limit came first:
 *                           the record holds the refined design reached;
 *   FEDOROV_FILE_ERROR      a results record could not be opened or written
 *                           whole (after ecritprot's message);
 * the record holding no protocol on a negative status but
 * FEDOROV_LIMIT_REACHED; or, with *out NULL and one message, nothing run:
 *   FEDOROV_BAD_ARGUMENT    a NULL cands or out, an option out of its bounds
 *                           (named in the message), a set read unscaled;
 *   FEDOROV_FILE_ERROR      the results file cannot be created or written,
 *                           or is the file the set was read from;
 *   FEDOROV_OUT_OF_MEMORY   an allocation failed.
 * The run keeps nothing once it returns; release the record with
 * fedorov_design_free. One optimisation per thread; cands may be shared. */
FEDOROV_API int fedorov_optimise(const fedorov_candidates *cands,
                                 const fedorov_options *options,
                                 fedorov_design **out);

/* Releases a design record and its arrays. NULL is a no-op. */
FEDOROV_API void fedorov_design_free(fedorov_design *design);

/* The greedy start (fedorov_greedy_start) on the threads of
 * options->threads, asking options->interrupt while it works and sending its
 * messages to options->message_handler; the other fields are not used (NULL:
 * every default). Returns as fedorov_greedy_start does, or
 * FEDOROV_INTERRUPTED (with *count 0, after its message) when the interrupt
 * check stopped it, or FEDOROV_BAD_ARGUMENT for a negative thread count. */
FEDOROV_API int fedorov_greedy_start_with_options(
    const fedorov_candidates *cands, const fedorov_options *options,
    int *candidates, int *count);

/* ---------------------------------------------------------------------------
 * Certificate (the equivalence theorem)
 * ------------------------------------------------------------------------- */
typedef struct fedorov_certificate {
    double det;              /* determinant of the design's Fisher matrix */
    double max_variance;     /* largest variance function over the candidates */
    int argmax;              /* its 1-based candidate number (first of ties) */
    double variance_ratio;   /* max_variance / p: 1 at the D-optimum */
    double efficiency_bound; /* p / max_variance: a lower bound on the
                                design's D-efficiency */
} fedorov_certificate;

/* For the design of nprot 1-based candidate numbers (repeats allowed) with
 * their frequencies over cands: the variance function of every candidate,
 * matrace against the design as lik evaluates it (into variance, ncand
 * doubles, unless NULL) and the summary in *out, which are the figures the
 * fedorov program prints. By the Kiefer-Wolfowitz equivalence theorem, for
 * frequencies summing to 1, max_variance >= p with equality exactly at the
 * D-optimum, and (det M / det M*)^(1/p) >= p / max_variance. threads as for
 * reading; the figures are the same for every thread count. Returns
 * FEDOROV_OK, or, after one message with *out and variance unchanged:
 * FEDOROV_BAD_ARGUMENT (a NULL cands, candidates, frequencies or out,
 * nprot < 1, a number outside 1..ncand, a frequency not finite,
 * threads < 0), FEDOROV_NO_ADDITION (the design's Fisher matrix is singular:
 * a row of zeros, a nudged pivot, a determinant not positive and finite) or
 * FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_certificate_compute(const fedorov_candidates *cands,
                                            int nprot, const int *candidates,
                                            const double *frequencies,
                                            int threads, double *variance,
                                            fedorov_certificate *out);

/* The equivalence theorem's figures of a design for a criterion. */
typedef struct fedorov_criterion_figures {
    int kind;                /* FEDOROV_CRITERION_* */
    double value;            /* phi of the design (D: log det M) */
    double max_variance;     /* largest variance function d over the
                                candidates */
    int argmax;              /* its 1-based candidate number (first of ties) */
    double bound;            /* b (D, ED: p; Ds: s; A: tr(W M^-1)) */
    double variance_ratio;   /* max_variance / b: 1 at the optimum */
    double efficiency_bound; /* b / max_variance: a lower bound on the
                                design's efficiency for the criterion */
} fedorov_criterion_figures;

/* fedorov_certificate_compute for a criterion (NULL: D, whose figures are
 * then those of fedorov_certificate_compute, value = log det): the variance
 * function d of every candidate for the design (into variance, ncand
 * doubles, unless NULL) and the figures in *out. The criterion is checked as
 * fedorov_optimise checks it, against cands. The same for every thread
 * count. Returns FEDOROV_OK, or, after one message with *out and variance
 * unchanged: FEDOROV_BAD_ARGUMENT (as fedorov_certificate_compute, or a
 * criterion out of its bounds), FEDOROV_NO_ADDITION (the design is singular
 * for the criterion) or FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_criterion_certificate(const fedorov_candidates *cands,
                                              const fedorov_criterion *criterion,
                                              int nprot, const int *candidates,
                                              const double *frequencies,
                                              int threads, double *variance,
                                              fedorov_criterion_figures *out);

/* ---------------------------------------------------------------------------
 * Exact designs (whole subjects) and predicted precision
 *
 * An approximate design gives each protocol a frequency f_i, its share of
 * the N samples; protocol i then serves s_i = f_i N / ntps_i subjects
 * (fractional), and its share of the subjects is w_i = s_i / sum s. A study
 * needs whole subjects: an exact design gives protocol i n_i subjects,
 * sum n_i = n.
 * ------------------------------------------------------------------------- */

/* Efficient rounding (Pukelsheim and Rieder, Biometrika 1992): the multiplier
 * method with the efficient rounding rule. With l = nprot weights,
 * n_i = ceil((n - l/2) w_i); then, while sum n_i < n, one more to a protocol
 * of smallest n_j / w_j, and while sum n_i > n, one less to a protocol of
 * largest (n_k - 1) / w_k, ties going to the lowest index. The counts sum to
 * n; some may be 0 when n is small. weights: nprot positive finite numbers
 * summing to 1 within FEDOROV_FREQUENCY_TOLERANCE (used as given); counts
 * receives nprot integers.
 * Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT (nprot < 1, n < 1, a NULL array,
 * a weight not positive and finite, a sum off 1; with a message) or
 * FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_efficient_rounding(int nprot, const double *weights,
                                           int n, int *counts);

typedef struct fedorov_exact {
    int subjects;       /* n, the subjects apportioned */
    long long samples;  /* samples the exact design takes: sum n_i ntps_i */
    double det;         /* determinant of its Fisher matrix (0 if singular) */
    double efficiency;  /* its D-efficiency against the approximate design,
                           per sample (below); 0 if singular */
} fedorov_exact;

/* The exact design of n subjects made by efficient rounding of the shares of
 * subjects of the approximate design (nprot 1-based candidate numbers of
 * cands, ncand records scaled by N / ntps as readfich_R and the candidate
 * sets scale them, with their frequencies, positive and summing to 1 within
 * FEDOROV_FREQUENCY_TOLERANCE). n = 0 takes the subjects the design implies:
 * sum s_i rounded to the nearest integer, at least 1. counts receives the
 * nprot numbers of subjects; fisher, unless NULL, the exact design's Fisher
 * matrix sum n_i (ntps_i / N) F_i, packed (p(p+1)/2 doubles): the
 * information of its n subjects, as the approximate design's sum f_i F_i is
 * the information of its N samples.
 *
 * The D-efficiency compares information per sample, the quantity that the
 * approximate design maximises: with T = sum n_i ntps_i and g_i = n_i ntps_i
 * / T the exact design's shares of its own samples,
 *   efficiency = (det(sum g_i F_i) / det(sum f_i F_i))^(1/p),
 * at most 1 when the approximate design is D-optimal. When every protocol
 * takes the same number of samples it is also the ratio per subject,
 * (det(M_exact / n) / det(M_approx / sum s))^(1/p).
 *
 * Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT (a NULL pointer, ncand, N or nprot
 * below 1, n below 0, a candidate number out of range, a frequency not
 * positive and finite or a sum off 1), FEDOROV_NO_ADDITION (the approximate
 * design is singular) or FEDOROV_OUT_OF_MEMORY, each failure with a message;
 * an exact design that is singular (too few subjects) is FEDOROV_OK with det
 * and efficiency 0. */
FEDOROV_API int fedorov_exact_design(const PROTOC *cands, int ncand, int N,
                                     int nprot, const int *candidates,
                                     const double *frequencies, int n,
                                     int *counts, double *fisher,
                                     fedorov_exact *out);

/* fedorov_exact_design over a candidate set, of any scaling: the shares of
 * subjects are w_i = s_i / sum s with s_i = f_i B / cost_i (B and cost_i as
 * fedorov_candidates_budget and _cost give them), fisher receives
 * sum n_i (cost_i / B) F_i, the information of the n subjects, and the
 * D-efficiency compares information per unit cost: with C = sum n_i cost_i
 * and g_i = n_i cost_i / C, (det(sum g_i F_i) / det(sum f_i F_i))^(1/p).
 * *spent (unless NULL) receives C, the exact design's cost (its samples for
 * a set scaled by samples). For a set scaled by samples, counts, fisher and
 * out are those of fedorov_exact_design on its records, bit for bit. The
 * same statuses and messages (NULL cands is FEDOROV_BAD_ARGUMENT). */
FEDOROV_API int fedorov_exact_design_for_set(const fedorov_candidates *cands,
                                             int nprot, const int *candidates,
                                             const double *frequencies, int n,
                                             int *counts, double *fisher,
                                             fedorov_exact *out, double *spent);

/* The Fisher matrix of a design given in subjects: nprot 1-based candidate
 * numbers of cands (repeats allowed) with subjects[i] >= 0 subjects each
 * (fractions allowed), fisher receiving sum_i subjects_i (cost_i / B) F_i,
 * packed (p(p+1)/2 doubles): the information of those subjects. *spent
 * (unless NULL) receives sum_i subjects_i cost_i, the design's cost (its
 * samples for a set scaled by samples). Returns FEDOROV_OK, or, after one
 * message with nothing written, FEDOROV_BAD_ARGUMENT (a NULL cands,
 * candidates, subjects or fisher, nprot < 1, a number out of 1..count, a
 * number of subjects negative or not finite, none positive) or
 * FEDOROV_OUT_OF_MEMORY. */
FEDOROV_API int fedorov_subjects_information(const fedorov_candidates *cands,
                                             int nprot, const int *candidates,
                                             const double *subjects,
                                             double *fisher, double *spent);

/* Predicted precision of the estimates from a design's Fisher matrix M
 * (packed, p(p+1)/2 doubles; for example fedorov_design.fisher, the
 * information of the whole study, or an exact design's): covariance receives
 * M^-1 (packed), the Cramer-Rao bound on the covariance of the estimates;
 * se[i] the standard error sqrt((M^-1)_ii); when values (p parameter values)
 * and rse are both non-NULL, rse[i] = 100 se[i] / |values[i]|, the relative
 * standard error in percent (HUGE_VAL for a value of 0). M^-1 comes from the
 * Cholesky factor of M. Returns FEDOROV_OK, FEDOROV_BAD_ARGUMENT (p outside
 * 1..FEDOROV_MAX_PARAMETERS, fisher, covariance or se NULL, a non-finite
 * entry),
 * FEDOROV_NO_ADDITION (M is not positive definite to working precision: a
 * Cholesky pivot below 1e-13 times its diagonal entry; the design does not
 * identify every parameter) or FEDOROV_OUT_OF_MEMORY, each failure with a
 * message and nothing written. */
FEDOROV_API int fedorov_precision(int p, const double *fisher,
                                  const double *values, double *covariance,
                                  double *se, double *rse);

#ifdef __cplusplus
}
#endif

#endif /* FEDOROV_H */
