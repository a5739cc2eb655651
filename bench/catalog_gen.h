// A deterministic synthetic medicine catalogue for the benchmarks, in the
// carried catalogue's CSV form:
//
//   id,name,price(₹),Is_discontinued,manufacturer_name,type,pack_size_label,
//   short_composition1,short_composition2
//
// Brand-like names made of syllables with a strength and a dosage form, about
// two thousand makers, pack labels for every base-unit rule, one or two
// compositions from a list of common molecules. Mixed in, as real catalogues
// have them: repeats of earlier rows in other case and spacing, empty names,
// discontinued rows, empty pack labels, and fields with commas and quotes that
// the CSV must quote. The same arguments always give the same bytes; nothing
// of it is ever written to the repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamro::bench {

struct CatalogRow {
    std::string name;
    bool discontinued = false;
    std::string manufacturer;
    std::string pack_label;
    std::string composition1;
    std::string composition2;
};

// The rows of a catalogue of `count` rows.
std::vector<CatalogRow> generate_catalog_rows(size_t count = 254000, uint64_t seed = 20240501);

// The rows written as the catalogue's CSV text (header first, LF line ends).
std::string catalog_csv(const std::vector<CatalogRow>& rows);

}  // namespace tamro::bench
