/*
 * Drives the minisign command through the shell to make a passwordless key pair in the object's
 * own temporary directory and to sign files with that pair. The constructor must run first: it
 * writes key.pub and key.sec into dir_, the key readers parse key.pub, and sign writes each
 * signature to a new numbered file beside the keys and returns its text.
 */
#include "support/minisign_tool.hpp"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "launchers/profile_icon.hpp"

namespace tess::testing {
namespace {

// Wraps the path in single quotes so that spaces and most shell characters reach minisign as one
// argument.
std::string shell_word(const std::filesystem::path& path) {
    std::string word(1, '\'');
    word += path.string();
    word += '\'';
    return word;
}

// Input comes from /dev/null so that no prompt can wait, and output is discarded; any nonzero
// status from the shell or minisign becomes an exception that names the command.
void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("minisign failed: " + command);
}

}  // namespace

// Any nonzero status counts as unavailable, including the shell not finding the command.
bool minisign_available() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

MinisignKeys::MinisignKeys() {
    if (!minisign_available())
        throw std::runtime_error("the minisign command is missing (scripts/bootstrap installs it)");
    run("minisign -G -W -p " + shell_word(dir_ / "key.pub") + " -s " + shell_word(dir_ / "key.sec"));
}

std::string MinisignKeys::public_key_text() const { return read_text(dir_ / "key.pub"); }

std::string MinisignKeys::public_key_base64() const { return base64_encode(public_key_text()); }

// The ID is the last space-separated word of the first line: the text between the last space
// before the first newline and that newline.
std::string MinisignKeys::key_id() const {
    std::string text = public_key_text();
    auto end = text.find('\n');
    auto start = text.rfind(' ', end);
    return text.substr(start + 1, end - start - 1);
}

std::string MinisignKeys::sign(const std::filesystem::path& file, SignatureKind kind,
                               const std::string& trusted_comment) const {
    // Static and atomic, so signatures from every instance and thread get distinct file names and
    // never overwrite each other.
    static std::atomic<int> counter{0};
    std::string name("signature-");
    name += std::to_string(counter++);
    name += ".minisig";
    auto signature = dir_ / name;
    std::string command =
        "minisign -S -s " + shell_word(dir_ / "key.sec") + " -m " + shell_word(file) + " -x " + shell_word(signature);
    if (kind == SignatureKind::legacy) command += " -l";
    if (!trusted_comment.empty()) command += " -t " + shell_word(trusted_comment);
    run(command);
    return read_text(signature);
}

}  // namespace tess::testing
