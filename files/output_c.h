/* An output by name for a caller in C (the Python module): the very rules
 * the programs follow for their outputs (files/files.hpp, Output; the
 * decision in files/decision.hpp), behind an opaque handle. The output is
 * decided once, before any work: refused (it may not be opened, it is the
 * input, or the names are plainly the wrong way round), a new file, a
 * replacement of the old one by a twin that keeps what writing it in place
 * would keep, or the old file written in place.
 *
 * The bytes go through a rast_writer (rast/rast.h), so the codec's stream
 * calls write them as the programs do. Outputs opened here leave the
 * process's signals alone: an interrupt does not remove the temporary
 * file, files_output_discard() does (and a failed files_output_commit()),
 * unless the process is a command that has asked for the programs' way
 * (files_output_end_on_interrupt()). Several threads may each have outputs
 * of their own at once.
 *
 * These names are the component's own, not the public library's: this is
 * not part of the installed library. */
#ifndef RAST_FILES_OUTPUT_C_H
#define RAST_FILES_OUTPUT_C_H

#include <rast/rast.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct files_output files_output;

typedef enum files_status {
    FILES_OK = 0,
    FILES_CANNOT_OPEN = 1,   /* the output name may not be opened for writing */
    FILES_SAME_FILE = 2,     /* the output name is the file open as the input */
    FILES_NAMES_SWAPPED = 3, /* the names are plainly the wrong way round */
    FILES_WRITE_FAILED = 4   /* a write, the close or the rename failed */
} files_status;

/* What the run makes of its input: a PCX file from a plain bitmap, or a
 * plain bitmap from a PCX file. */
typedef enum files_conversion { FILES_PACK = 0, FILES_CROP = 1 } files_conversion;

/* No input file to hold the output name against. */
#define FILES_NO_INPUT ((intptr_t)-1)

/* Opens `name` as the output of a run that makes `conversion` of its
 * input. `input` is the descriptor of the input file (FILES_NO_INPUT:
 * none); `start` and `size` are the input's first bytes (up to 128) where
 * they are all there (a file on disk, bytes in memory), or NULL where they
 * are not known (a pipe). *output is set only on FILES_OK; *error is the
 * system's errno for FILES_CANNOT_OPEN where it gave one, and 0 otherwise. */
files_status files_output_open(const char* name, files_conversion conversion, intptr_t input,
                               const uint8_t* start, size_t size, files_output** output,
                               int* error);

/* The writer of `output`: write() takes all the bytes or fails, rewind()
 * goes back to the first byte (it fails where the output cannot seek).
 * Once a write has failed, the output is not committed. */
rast_writer files_output_writer(files_output* output);

/* Closes the output and puts it in place; frees `output` either way. On
 * FILES_WRITE_FAILED the output name keeps what it had (except an output
 * written in place) and no temporary file is left. */
files_status files_output_commit(files_output* output);

/* Frees `output` uncommitted: its temporary file is removed, the output
 * name keeps what it had. NULL is allowed. */
void files_output_discard(files_output* output);

/* For a process that is a command, as the programs are (rastpicture): the
 * outputs opened after this call are the programs' outputs on an
 * interrupt too. The first of them installs the programs' handlers for
 * SIGINT, SIGTERM and SIGHUP (on Windows, for the console's events), which
 * remove the temporary file of the output being written and then end the
 * process by the signal's default action, so that its status tells the
 * shell; a signal the process ignores (nohup) stays ignored. The caller
 * gives those signals their default action before this call, so that one
 * that comes before the first output ends the process at once. There is
 * no way back: the handlers stay, as the programs' do. */
void files_output_end_on_interrupt(void);

#ifdef __cplusplus
}
#endif

#endif
