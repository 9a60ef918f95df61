#include "rastinfo/rastinfo.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "common/console.hpp"
#include "common/failure_text.hpp"
#include "files/file_stream.hpp"
#include "files/files.hpp"
#include "rast/rast.hpp"
#include "rastinfo/preview.hpp"

#ifndef RAST_VERSION
#define RAST_VERSION "unknown"
#endif

namespace rast::rastinfo {

namespace {

// A failure shows in the stream's error flag, tested once at the end.
void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// What parse() found. A preview goes with the text form, since parse() accepts just one option
// that selects the output.
struct Options {
    ReportForm form = ReportForm::text;
    size_t preview = 0;  // columns; 0: no preview
    std::vector<std::string> names;
};

// COLUMNS of --preview=COLUMNS: 1 to kMaxPreviewColumns, digits only.
std::optional<size_t> columns(std::string_view text) {
    size_t n = 0;
    for (const char c : text) {
        // Testing n before it grows keeps it small: it is at most 1000 here, so at most 10009
        // after the next digit, and a further digit is refused. Leading zeros pass: "0080" is 80.
        if (c < '0' || c > '9' || n > kMaxPreviewColumns)
            return std::nullopt;
        n = 10 * n + static_cast<size_t>(c - '0');
    }
    // Empty text leaves n at 0 and is refused here too.
    if (n < 1 || n > kMaxPreviewColumns)
        return std::nullopt;
    return n;
}

// COLUMNS of an argument --preview=COLUMNS.
std::optional<size_t> preview_columns(std::string_view arg) {
    constexpr std::string_view kPrefix = "--preview=";
    // A shorter argument gives a shorter piece and does not match, so the substr below starts
    // within the text or at its end.
    if (arg.substr(0, kPrefix.size()) != kPrefix)
        return std::nullopt;
    return columns(arg.substr(kPrefix.size()));
}

// The options, or the exit status of a run that ends with them.
std::variant<Options, int> parse(const std::vector<std::string>& args) {
    Options o;
    // Set by the first option that selects the output. A second one, even the same again, falls
    // through to the usage text and status 2.
    bool forms = false;
    bool names_only = false;
    for (const std::string& arg : args) {
        // An empty argument and a lone "-" are names, as is everything behind "--".
        if (names_only || arg.size() < 2 || arg[0] != '-') {
            o.names.push_back(arg);
        } else if (arg == "--") {
            names_only = true;
        } else if (arg == "--help") {
            // Ends the run at once: names already gathered are dropped and later arguments are not
            // looked at.
            write_stdout(kHelp);
            return 0;
        } else if (arg == "--version") {
            write_stdout("rastinfo " RAST_VERSION "\n");
            return 0;
        } else if (arg == "--brief" && !forms) {
            o.form = ReportForm::brief;
            forms = true;
        } else if (arg == "--json" && !forms) {
            o.form = ReportForm::json;
            forms = true;
        } else if (arg == "--preview" && !forms) {
            o.preview = 80;
            // A bad number, as in --preview=0, gives no value here and so ends in the usage text
            // like an unknown option.
            forms = true;
        } else if (const std::optional<size_t> n = preview_columns(arg); n && !forms) {
            o.preview = *n;
            forms = true;
        } else {
            console::write_stderr(kUsage);
            return 2;
        }
    }
    if (o.names.empty()) {
        console::write_stderr(kUsage);
        return 1;
    }
    return o;
}

// The name the checks see: standard input has none.
std::string_view file_name(const std::string& name) {
    if (name == "-")
        return {};
    return name;
}

// Writes one file's output; `ok` tells whether it has no problem. A read
// that fails throws Error.
void show(const std::string& name, files::File file, const Options& o, bool first, bool& ok) {
    const std::string separator = first || o.form != ReportForm::text ? "" : "\n";
    files::FileSource in(std::move(file));
    if (o.preview > 0) {
        // The picture is drawn as the rows come, the rest of the block
        // after it; put() writes the block's first line before whatever
        // goes out first, once the file is being read (a file that cannot
        // be read at all shows nothing, as in the other forms).
        const std::string file_line = "file: " + name + "\n";
        bool headed = false;
        const auto put = [&](const std::string& text) {
            if (!headed)
                write_stdout(separator + file_line);
            headed = true;
            write_stdout(text);
        };
        Preview preview(o.preview, put);
        const Inspection r = inspect(in, file_name(name), preview);
        preview.finish();
        put(report(r, ReportForm::text, name).substr(file_line.size()));
        ok = r.ok();
        return;
    }
    const Inspection r = inspect(in, file_name(name));
    ok = r.ok();
    write_stdout(separator + report(r, o.form, name));
}

void failed(const std::string& name, const std::string& message, const Options& o) {
    console::write_stderr(message + "\n");
    if (o.form == ReportForm::json) {
        write_stdout("{\"file\":" + json_string(name) +
                     ",\"error\":" + json_string(message.substr(message.rfind(": ") + 2)) + "}\n");
    }
}

// Writes out what standard output holds: a failure there fails the run.
int finish_stdout(int status) {
    // Short output may still sit in the buffer, so a full disk may not show until this flush. The
    // flag also keeps errors of earlier writes.
    std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        console::write_stderr("rastinfo: standard output: write error.\n");
        return 1;
    }
    return status;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    const std::variant<Options, int> parsed = parse(args);
    if (const int* status = std::get_if<int>(&parsed))
        return finish_stdout(*status);
    const Options& o = std::get<Options>(parsed);
    bool all_good = true;
    bool first = true;
    for (const std::string& arg : o.names) {
        for (const std::string& name : console::expand_wildcards(arg)) {
            std::optional<files::File> file =
                name == "-" ? files::standard_input() : files::open_for_reading(name);
            if (!file) {
                failed(name, "rastinfo: " + name + ": can not open.", o);
                all_good = false;
                continue;
            }
            bool ok = false;
            try {
                show(name, std::move(*file), o, first, ok);
            } catch (const Error& e) {
                failed(name, "rastinfo: " + name + ": " + failure_text(Program::rastinfo, e), o);
                all_good = false;
                continue;
            } catch (const std::bad_alloc&) {
                failed(name, "rastinfo: " + name + ": memory not enough.", o);
                all_good = false;
                continue;
            }
            first = false;
            all_good = all_good && ok;
        }
    }
    return finish_stdout(all_good ? 0 : 1);
}

}  // namespace rast::rastinfo
