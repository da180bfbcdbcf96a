#pragma once
#include <cstddef>
#include <set>
#include <string>

namespace kestrivo {

// The file names of an earlier run's CSV rows, as they were before the CSV field rule was applied.
class ResumeSet {
public:
    // Adds a key; an empty key or one already present is not added.
    void insert(const std::string& key);

    // True when `path` is listed. A path that itself starts with an apostrophe and a guarded byte is
    // written exactly like the path without that apostrophe, so it is looked up as that path.
    bool contains(const std::string& path) const;

    size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

private:
    std::set<std::string> keys_;  // byte-wise ordered
};

// Reads the CSV file at `path`: the first record is the header, every further record gives its
// filename field as a key. Records are read whole, quoted fields may span lines; an unfinished last
// record (no line feed after it, or a quoted field never closed) gives no key. Reports on standard
// error with the "[resume]" tag; a file that cannot be opened leaves the set empty.
void load_resume_set(const std::string& path, ResumeSet& set);

}  // namespace kestrivo
