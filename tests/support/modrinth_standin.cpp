/*
 * Runs one LocalServer that answers the Modrinth project and version routes, serves registered
 * bytes under /files/, answers the Fabric and Quilt loader profile routes, and serves a vanilla
 * version manifest, while letting a test inject failures. Every request first passes the
 * pre-routing handler, which records the path and client port and then applies a forced status,
 * the file delay and any misbehaviour, in that order, before falling through to the normal routes.
 * The setters and handlers share all state under mutex_, and handlers read it per request, so
 * setup calls take effect before or after start(). stopping_ is read without the lock so that
 * pauses, stalls and floods end once stop() is called.
 */
#include "support/modrinth_standin.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

namespace tess::testing {
namespace {

// A loader profile shaped like the meta services' answers: it inherits from the vanilla version
// and carries no asset index of its own.
Json loader_profile(const std::string& loader, const std::string& loader_version, const std::string& minecraft) {
    // Only the exact name "quilt" selects the Quilt shape; any other loader name yields the Fabric
    // one.
    const bool quilt = loader == "quilt";
    Json profile = Json::object();
    // For example, loader "fabric", version "0.15.11" and Minecraft "1.20.1" give
    // "fabric-loader-0.15.11-1.20.1".
    profile["id"] = (quilt ? "quilt-loader-" : "fabric-loader-") + loader_version + "-" + minecraft;
    profile["inheritsFrom"] = minecraft;
    profile["releaseTime"] = "2023-06-12T13:25:51+0000";
    profile["time"] = "2023-06-12T13:25:51+0000";
    profile["type"] = "release";
    profile["mainClass"] =
        quilt ? "org.quiltmc.loader.impl.launch.knot.KnotClient" : "net.fabricmc.loader.impl.launch.knot.KnotClient";
    profile["arguments"] = {{"game", Json::array()},
                            {"jvm", Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "})}};
    // A single library entry: the loader's Maven coordinate with the repository it lives in.
    profile["libraries"] = Json::array(
        {{{"name", (quilt ? "org.quiltmc:quilt-loader:" : "net.fabricmc:fabric-loader:") + loader_version},
          {"url", quilt ? "https://maven.quiltmc.org/repository/release/" : "https://maven.fabricmc.net/"}}});
    return profile;
}

}  // namespace

ModrinthStandin::ModrinthStandin(std::string project_id) : project_id_(std::move(project_id)) {}

ModrinthStandin::~ModrinthStandin() { stop(); }

// Requests kept alive on one connection share a client port, so the size of ports_ counts
// connections while requests_ keeps every path, duplicates included.
void ModrinthStandin::record(const std::string& path, int port) {
    std::lock_guard lock(mutex_);
    requests_.push_back(path);
    ports_.insert(port);
}

// Checks stopping_ every 5 ms, so stop() ends a wait within about one step; a zero or negative
// length returns true at once without sleeping.
bool ModrinthStandin::pause(std::chrono::milliseconds length) const {
    auto until = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < until) {
        if (stopping_) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::size_t ModrinthStandin::connections() const {
    std::lock_guard lock(mutex_);
    return ports_.size();
}

int ModrinthStandin::max_files_in_flight() const {
    std::lock_guard lock(mutex_);
    return max_files_in_flight_;
}

// A later call for the same path replaces the earlier behaviour; paths are compared exactly.
void ModrinthStandin::misbehave(const std::string& path, Misbehaviour how) {
    std::lock_guard lock(mutex_);
    misbehaving_[path] = how;
}

// A zero delay turns off both the wait and the in-flight counting in the pre-routing handler.
void ModrinthStandin::delay_files(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    file_delay_ = delay;
}

std::vector<std::string> ModrinthStandin::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ModrinthStandin::publish_version(const std::string& version_number, const std::string& archive_name,
                                      std::string archive_bytes, std::optional<std::string> changelog) {
    std::lock_guard lock(mutex_);
    // The size is taken here, before the next line moves the bytes into files_; swapping the two
    // lines would record a size of zero.
    versions_.push_back({version_number, archive_name, archive_bytes.size(),
                         changelog.value_or("Cambios de la versión " + version_number)});
    // Publishing under an archive name already served replaces those bytes.
    files_[archive_name] = std::move(archive_bytes);
}

void ModrinthStandin::withdraw_version(const std::string& version_number) {
    std::lock_guard lock(mutex_);
    // Removes every entry with that number, so a number published twice disappears entirely after
    // one withdrawal.
    std::erase_if(versions_, [&](const Version& v) { return v.number == version_number; });
}

std::string ModrinthStandin::serve_file(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[name] = std::move(bytes);
    return files_url() + name;
}

void ModrinthStandin::fail_path(const std::string& path, int status) {
    std::lock_guard lock(mutex_);
    // A failing path wins over delay and misbehaviour, because the pre-routing handler checks it
    // first and returns at once.
    failing_[path] = status;
}

void ModrinthStandin::restore_path(const std::string& path) {
    std::lock_guard lock(mutex_);
    failing_.erase(path);
}

void ModrinthStandin::pace_files(const std::string& name_prefix, std::size_t piece, std::chrono::milliseconds pause) {
    std::lock_guard lock(mutex_);
    // A piece of zero would write nothing and never advance the offset, so it is raised to one
    // byte.
    paced_[name_prefix] = {piece == 0 ? 1 : piece, pause};
}

// Only the version number varies between entries; for example "1.2.0" gets the id "v1.2.0" and the
// file URL files_url() + archive name.
Json ModrinthStandin::version_object(const Version& v) const {
    Json file = Json::object();
    file["hashes"] = Json::object();
    file["url"] = files_url() + v.archive_name;
    file["filename"] = v.archive_name;
    file["primary"] = true;
    file["size"] = v.size;
    file["file_type"] = nullptr;
    Json version = Json::object();
    version["id"] = "v" + v.number;
    version["project_id"] = project_id_;
    version["name"] = "Tessarine " + v.number;
    version["version_number"] = v.number;
    version["changelog"] = v.changelog;
    version["version_type"] = "release";
    version["loaders"] = Json::array({"fabric"});
    version["files"] = Json::array({file});
    return version;
}

Json ModrinthStandin::version_list() const {
    std::lock_guard lock(mutex_);
    Json list = Json::array();
    // Walks versions_ backwards so the most recently published version comes first; version_object
    // takes no lock, so calling it while holding mutex_ is fine.
    for (auto it = versions_.rbegin(); it != versions_.rend(); ++it) list.push_back(version_object(*it));
    return list;
}

void ModrinthStandin::start() {
    auto& routes = server_.routes();
    const std::string project = "/project/" + project_id_;

    routes.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        record(req.path, req.remote_port);
        std::chrono::milliseconds delay{0};
        std::optional<Misbehaviour> misbehaviour;
        std::string body;
        {
            std::lock_guard lock(mutex_);
            // A forced status returns Handled before the delay or any misbehaviour, so failing
            // file requests are never counted in flight.
            auto failing = failing_.find(req.path);
            if (failing != failing_.end()) {
                res.status = failing->second;
                res.set_content("failure for " + req.path, "text/plain");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (auto found = misbehaving_.find(req.path); found != misbehaving_.end()) misbehaviour = found->second;
            // The prefix test uses rfind at position 0, and substr(7) strips the seven characters
            // of "/files/"; only file paths get a body copied, so other paths carry an empty body
            // into the misbehaviours.
            if (req.path.rfind("/files/", 0) == 0) {
                delay = file_delay_;
                if (auto file = files_.find(req.path.substr(7)); file != files_.end()) body = file->second;
            }
        }
        // The counter rises under the lock but the sleep runs outside it, so concurrent file
        // requests overlap; for example, a third request arriving while two are still sleeping
        // raises the peak to 3.
        if (delay.count() > 0) {
            {
                std::lock_guard lock(mutex_);
                max_files_in_flight_ = std::max(max_files_in_flight_, ++files_in_flight_);
            }
            // The result of pause is ignored: after stop() the request simply continues without
            // the rest of its delay.
            pause(delay);
            std::lock_guard lock(mutex_);
            --files_in_flight_;
        }
        // Without a misbehaviour the request falls through to the normal routes, after any delay.
        if (!misbehaviour) return httplib::Server::HandlerResponse::Unhandled;
        switch (*misbehaviour) {
            case Misbehaviour::stall:
                // Waits in 50 ms steps until stop(), then answers 503.
                while (pause(std::chrono::milliseconds(50))) {}
                res.status = 503;
                return httplib::Server::HandlerResponse::Handled;
            case Misbehaviour::drop: {
                // The shared pointer keeps the body alive for as long as httplib holds the
                // provider. The full length is announced, half is written at offset 0, and
                // returning false ends the transfer short.
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_content_provider(shared->size(), "application/octet-stream",
                                         [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             if (offset == 0) sink.write(shared->data(), shared->size() / 2);
                                             return false;
                                         });
                return httplib::Server::HandlerResponse::Handled;
            }
            case Misbehaviour::flood:
                res.set_chunked_content_provider("application/octet-stream",
                                                 [this](std::size_t, httplib::DataSink& sink) {
                                                     // Bytes that do not compress, so that they keep flowing at full
                                                     // size.
                                                     static const std::string block = [] {
                                                         // Built once, on the first flood, and reused by all
                                                         // later ones; a shift-and-xor generator maps each
                                                         // byte to one of 90 printable characters starting at
                                                         // '!'.
                                                         std::string bytes(1024 * 1024, ' ');
                                                         std::uint32_t x = 2463534242u;
                                                         for (auto& c : bytes) {
                                                             x ^= x << 13;
                                                             x ^= x >> 17;
                                                             x ^= x << 5;
                                                             c = static_cast<char>('!' + x % 90);
                                                         }
                                                         return bytes;
                                                     }();
                                                     while (!stopping_ && sink.is_writable()) {
                                                         if (!sink.write(block.data(), block.size())) return false;
                                                     }
                                                     return false;
                                                 });
                return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    routes.Get(project, [this](const httplib::Request&, httplib::Response& res) {
        Json body = {{"id", project_id_},
                     {"slug", "tessarine"},
                     {"title", "Tessarine"},
                     {"description", "Un modpack de aventura para jugar con amigos."}};
        res.set_content(body.dump(), "application/json");
    });
    routes.Get(project + "/version", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(version_list().dump(), "application/json");
    });
    // Answers with the first published entry whose number equals the captured segment, otherwise
    // with a 404 JSON error body.
    routes.Get(project + "/version/([^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        for (const auto& v : versions_) {
            if (v.number == req.matches[1].str()) {
                res.set_content(version_object(v).dump(), "application/json");
                return;
            }
        }
        res.status = 404;
        res.set_content(R"({"error":"not_found","description":"the requested route does not exist"})",
                        "application/json");
    });
    routes.Get("/files/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
        // The lock covers only the lookup and setup; a paced body is sent later by the provider,
        // after the handler has returned and the lock is released.
        std::lock_guard lock(mutex_);
        const std::string name = req.matches[1].str();
        auto file = files_.find(name);
        if (file == files_.end()) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        std::optional<Pace> pace;
        // The map is walked in key order and the last matching prefix wins; with "a" and "ab" both
        // set, "abc.jar" is paced by "ab".
        for (const auto& [prefix, value] : paced_) {
            if (name.rfind(prefix, 0) == 0) pace = value;
        }
        if (!pace) {
            res.set_content(file->second, "application/octet-stream");
            return;
        }
        // Copies the bytes so that a later serve_file under the same name does not change a
        // transfer already under way.
        auto bytes = std::make_shared<std::string>(file->second);
        res.set_content_provider(
            bytes->size(), "application/octet-stream",
            [this, bytes, pace = *pace](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // Each call pauses, then writes at most one piece from the offset, and httplib
                // calls again with the offset advanced; a 10-byte file with piece 4 goes out as 4,
                // 4 and 2 bytes after three pauses. After stop() pause returns false and the
                // transfer ends.
                return pause(pace.pause) && sink.write(bytes->data() + offset, std::min(length, pace.piece));
            });
    });
    // The first capture is the Minecraft version and the second the loader version; v2 answers
    // with the Fabric shape and v3 with the Quilt one.
    routes.Get(R"(/v2/versions/loader/([^/]+)/([^/]+)/profile/json)",
               [](const httplib::Request& req, httplib::Response& res) {
                   res.set_content(loader_profile("fabric", req.matches[2].str(), req.matches[1].str()).dump(),
                                   "application/json");
               });
    routes.Get(R"(/v3/versions/loader/([^/]+)/([^/]+)/profile/json)", [](const httplib::Request& req,
                                                                         httplib::Response& res) {
        res.set_content(loader_profile("quilt", req.matches[2].str(), req.matches[1].str()).dump(), "application/json");
    });
    routes.Get("/mc/game/version_manifest.json", [this](const httplib::Request&, httplib::Response& res) {
        Json manifest = {{"latest", {{"release", "1.20.1"}, {"snapshot", "1.20.1"}}}, {"versions", Json::array()}};
        // Each listed id points back at this server's /v1/packages route, while "latest" always
        // names 1.20.1.
        for (const char* id : {"1.20.4", "1.20.1", "1.19.2"}) {
            manifest["versions"].push_back(
                {{"id", id}, {"type", "release"}, {"url", base_url() + "/v1/packages/" + id + ".json"}});
        }
        res.set_content(manifest.dump(), "application/json");
    });
    routes.Get(R"(/v1/packages/([^/]+)\.json)", [](const httplib::Request& req, httplib::Response& res) {
        const std::string id = req.matches[1].str();
        // The asset index is the id without its last dot-separated part: "1.20.4" and "1.20.1"
        // give "1.20", "1.19.2" gives "1.19"; an id without a dot is kept whole.
        std::string index = id.substr(0, id.rfind('.'));
        Json version = {{"assetIndex",
                         {{"id", index},
                          {"sha1", "0123456789abcdef0123456789abcdef01234567"},
                          {"size", 1000},
                          {"totalSize", 600000000},
                          {"url", "https://example.invalid/" + index + ".json"}}},
                        {"assets", index},
                        {"id", id},
                        {"type", "release"}};
        res.set_content(version.dump(), "application/json");
    });
    // Every route is registered before the server thread starts listening.
    server_.start();
}

}  // namespace tess::testing
