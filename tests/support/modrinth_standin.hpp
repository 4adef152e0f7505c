// A stand-in for the outside services on 127.0.0.1, for tests, benchmarks and demonstrations:
// the Modrinth API (project, version list, one version), the pack archives and the files they
// list, the Fabric and Quilt meta services, and Mojang's version manifest with one vanilla
// version. One server serves all of them; point every base address at base_url().
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.hpp"
#include "utils/json.hpp"

namespace tess::testing {

class ModrinthStandin {
public:
    explicit ModrinthStandin(std::string project_id = "tSsRn8pk");
    ~ModrinthStandin();

    // Publishes a pack version; the latest published comes first in the version list. The
    // archive is served at /files/<archive_name>.
    void publish_version(const std::string& version_number, const std::string& archive_name, std::string archive_bytes);
    // Serves bytes at /files/<name>; returns the full address.
    std::string serve_file(const std::string& name, std::string bytes);
    // Answers every request for this path with the status (and a short text body).
    void fail_path(const std::string& path, int status);

    void start();
    void stop() { server_.stop(); }

    std::string base_url() const { return server_.base_url(); }
    std::string files_url() const { return base_url() + "/files/"; }
    const std::string& project_id() const { return project_id_; }
    // Paths requested so far, in order.
    std::vector<std::string> requests() const;
    // The version list exactly as served.
    Json version_list() const;

private:
    struct Version {
        std::string number;
        std::string archive_name;
        std::uint64_t size;
    };

    void record(const std::string& path);
    Json version_object(const Version& v) const;

    std::string project_id_;
    LocalServer server_;
    mutable std::mutex mutex_;
    std::vector<Version> versions_;  // oldest first
    std::map<std::string, std::string> files_;
    std::map<std::string, int> failing_;
    std::vector<std::string> requests_;
};

}  // namespace tess::testing
