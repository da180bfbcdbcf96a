#include "app/option_docs.h"

#include <variant>

#include "setup/option_table.h"
#include "setup/version.h"

namespace kestrivo {

namespace {

// Text as roff reads it: a backslash doubled, a leading dot or quote guarded, "-" as a real minus.
std::string roff(const std::string& text) {
    std::string out;
    bool line_start = true;
    for (const char c : text) {
        if (line_start && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        line_start = c == '\n';
    }
    return out;
}

// A help row's lines joined into one paragraph.
std::string paragraph(const std::string& text) {
    std::string joined;
    for (const char c : text) joined += c == '\n' ? ' ' : c;
    return joined;
}

void replace_all(std::string& text, const std::string& mark, const std::string& by) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
}

}  // namespace

std::string man_page_options() {
    std::string text;
    for (const OptionSpec& option : option_table()) {
        text += ".TP\n\\fB" + roff(option.name) + "\\fR";
        if (option.alias != nullptr) text += ", \\fB" + roff(option.alias) + "\\fR";
        if (option.value_name != nullptr) {
            std::string value = option.value_name;
            if (value.size() > 2 && value.front() == '<' && value.back() == '>')
                value = value.substr(1, value.size() - 2);
            text += " \\fI" + roff(value) + "\\fR";
        }
        text += "\n" + roff(paragraph(help_text(option))) + "\n";
        if (takes_value(option)) text += "Also written \\fB" + roff(option.name) + "=\\fR\\fIvalue\\fR.\n";
    }
    return text;
}

std::string fill_man_page(const std::string& template_text) {
    std::string page = template_text;
    replace_all(page, "@OPTIONS@\n", man_page_options());
    replace_all(page, "@VERSION@", kestrivo_version);
    return page;
}

std::string bash_completion_script() {
    std::string names, files, onnx, json, typed;
    for (const OptionSpec& option : option_table()) {
        // The script is for bash on Linux, where such an option does nothing.
        if (option.windows_only) continue;
        for (const char* name : {option.name, option.alias}) {
            if (name == nullptr) continue;
            names += std::string(names.empty() ? "" : " ") + name;
            if (!takes_value(option)) continue;
            std::string& group = option.value_kind == ValueKind::file   ? files
                                 : option.value_kind == ValueKind::onnx ? onnx
                                 : option.value_kind == ValueKind::json ? json
                                                                        : typed;
            group += std::string(group.empty() ? "" : "|") + name;
        }
    }
    const auto branch = [](const std::string& group, const std::string& action) {
        return group.empty() ? std::string()
                             : "        " + group + ")\n            " + action + "\n            return ;;\n";
    };
    return "# bash completion for kestrivo, made from its option table (kestrivo " + std::string(kestrivo_version) +
           ")\n"
           "_kestrivo() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} word\n"
           "    COMPREPLY=()\n"
           "    # An option already ended by \"--\" leaves only inputs.\n"
           "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
           "        if [[ $word == -- ]]; then compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\")); return; fi\n"
           "    done\n"
           "    # The service: its own options, as its help lists them, then file names.\n"
           "    if [[ ${COMP_WORDS[1]} == serve && $COMP_CWORD -gt 1 ]]; then\n"
           "        if [[ $cur == -* ]]; then\n"
           "            COMPREPLY=($(compgen -W \"$(\"${COMP_WORDS[0]}\" serve --help 2>/dev/null |"
           " sed -n 's/^  \\(--[a-z0-9-]*\\).*/\\1/p')\" -- \"$cur\"))\n"
           "        else\n"
           "            compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "        fi\n"
           "        return\n"
           "    fi\n"
           "    if [[ $cur == --*=* ]]; then prev=${cur%%=*}; cur=${cur#*=}; fi\n"
           "    case $prev in\n" +
           branch(files, "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))") +
           branch(
               onnx,
               "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X '!*.onnx' -- \"$cur\"))") +
           branch(
               json,
               "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X '!*.json' -- \"$cur\"))") +
           branch(typed, "") +
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           names +
           "\" -- \"$cur\"))\n"
           "    else\n"
           "        # The first word may be the service; an input named serve is written ./serve.\n"
           "        compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "        if ((COMP_CWORD == 1)); then COMPREPLY+=($(compgen -W serve -- \"$cur\")); fi\n"
           "    fi\n"
           "}\n"
           "complete -F _kestrivo kestrivo\n";
}

}  // namespace kestrivo
