// Printing against a real store: the bill document read from stored bills,
// the receipt preview command, the printer mappings, and printing through a
// private print server.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstdio>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "bill_fixture.h"
#include "domain/printing/bill_document.h"
#include "domain/printing/print_jobs.h"
#include "print_server.h"

namespace tamro::testing {
namespace {

// Store fixture with two stocked products, plus helpers for bills and printer mappings; each test
// starts from this same setup.
struct Printing : BillStore {
    std::string paracetamol, syrup;

    // Paracetamol is made with 10 and the syrup with 1 and schedule "G". They are stocked under
    // batches P1 and S1 with the expiry dates the document test reads back.
    void SetUp() override {
        BillStore::SetUp();
        paracetamol = product(ProductSpec{"Paracetamol 500", 10, "12"});
        syrup = product(ProductSpec{"Cough Syrup", 1, "12", "G"});
        stock(paracetamol, "P1", 50, "25.00", "12", "2027-03-31");
        stock(syrup, "S1", 20, "80", "12", "2028-11-30");
    }
    // A bill of 2 paracetamol and 1 syrup; `extra` adds bill fields such as payment mode or
    // customer. It returns the bill id, or an empty string when the reply has none.
    std::string sale(const Json& extra = Json::object()) {
        Json b = bill(Json::array({bill_line(paracetamol, 2), bill_line(syrup, 1)}), extra);
        return b.value("id", "");
    }
    // Every row of printer_configs, to see that a refusal wrote nothing.
    std::string configs() {
        // Every row, deleted ones included, is joined in id order, so any insert, update or soft
        // delete changes the string. An empty table gives an empty string rather than null.
        return text("SELECT COALESCE(group_concat(r, ';'), '') FROM (SELECT id || '|' || document_type || '|' || "
                    "printer_role || '|' || paper_format || '|' || driver_name || '|' || COALESCE(columns, '-') || '|' "
                    "|| copies || '|' || version || '|' || COALESCE(deleted_at, '-') AS r FROM printer_configs ORDER "
                    "BY id)");
    }
    // Saves a mapping and requires success.
    Json save(Json input) { return ok("save_printer_config", {{"input", std::move(input)}}); }
};

TEST_F(Printing, DocumentCarriesTheStoredBillAsItStands) {
    // Fills the branch fields so the document's store block can be checked.
    exec("UPDATE branches SET address = 'MG Road', phone = '080-1', gstin = '27AAAAA0000A1Z5', drug_license_no = "
         "'DL-9'");
    std::string doctor_id = doctor("Dr. Rao");
    std::string id = sale({{"customer_name", "Asha"}, {"customer_phone", "9876543210"}, {"doctor_id", doctor_id},
                           {"prescription_no", "RX-1"}, {"patient_name", "Asha"}});
    // Line order follows line_no, not the order the rows were written in.
    exec("UPDATE bill_lines SET line_no = 3 - line_no WHERE bill_id = '" + id + "'");
    // Built straight from the database, not through a command.
    auto doc = build_bill_document(app->db, id);
    ASSERT_TRUE(doc.ok()) << doc.error().display();
    EXPECT_EQ(doc->store.name, "Sharma Medicals");
    EXPECT_EQ(doc->store.address.value_or("-") + "|" + doc->store.gstin.value_or("-") + "|" +
                  doc->store.drug_license_no.value_or("-") + "|" + doc->store.state_code.value_or("-"),
              "MG Road|27AAAAA0000A1Z5|DL-9|27");
    // Bill number, totals and credit due must match the stored bill exactly.
    Json stored = get(id);
    EXPECT_EQ(doc->bill_no, stored["bill_no"]);
    EXPECT_EQ(doc->grand_total, stored["grand_total"]);
    EXPECT_EQ(doc->credit_due, stored["credit_due"]);
    // The doctor appears by name, found from the doctor id the bill was saved with.
    EXPECT_EQ(doc->customer_name.value_or("-") + "|" + doc->customer_phone.value_or("-") + "|" +
                  doc->doctor_name.value_or("-") + "|" + doc->prescription_no.value_or("-"),
              "Asha|9876543210|Dr. Rao|RX-1");
    ASSERT_EQ(doc->lines.size(), 2u);
    EXPECT_EQ(doc->lines[0].product_name + "|" + doc->lines[0].schedule.value_or("-") + "|" + doc->lines[0].batch_no,
              "Cough Syrup|G|S1");
    // pack_qty is the 2 packs sold, not the units inside them.
    EXPECT_EQ(doc->lines[1].product_name + "|" + std::to_string(doc->lines[1].pack_qty) + "|" +
                  doc->lines[1].expiry_date,
              "Paracetamol 500|2|2027-03-31");
}

TEST_F(Printing, CancelledAndReturnBillsBuildAndSayWhatTheyAre) {
    std::string cancelled = sale(), kept = sale();
    ok("cancel_bill", {{"id", cancelled}});
    // The bill type is changed by hand, so the return mark comes only from the stored type.
    exec("UPDATE bills SET bill_type = 'RETURN' WHERE id = '" + kept + "'");
    const std::pair<std::string, const char*> cases[] = {{cancelled, "*** CANCELLED ***"}, {kept, "CREDIT NOTE"}};
    for (const auto& [id, mark] : cases) {
        // 58 mm paper is 32 columns wide.
        Json text = ok("render_bill_preview", {{"billId", id}, {"paperFormat", "THERMAL_58"}});
        std::string t = text.get<std::string>();
        // The first 32-dash rule ends the header, and the mark is expected on the line right after
        // it.
        size_t rule = t.find("--------------------------------\n");
        ASSERT_NE(rule, std::string::npos);
        // Centred in 32 columns, "*** CANCELLED ***" has 17 characters and gets (32 − 17) / 2 = 7
        // leading spaces; "CREDIT NOTE" has 11 and gets 10.
        std::string centred = std::string((32 - std::string(mark).size()) / 2, ' ') + mark + "\n";
        // 33 skips the rule and its newline.
        EXPECT_EQ(t.substr(rule + 33, centred.size()), centred) << t;
    }
}

TEST_F(Printing, MissingBillsAndBranchRows) {
    std::string id = sale();
    std::string other = sale();
    // A soft-deleted bill must read as not found, the same as an unknown id.
    exec("UPDATE bills SET deleted_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + other + "'");
    // Snapshot of the books, so the refusals can be shown to write nothing.
    std::string before = book_footprint(conn());
    // Each expected text carries its kind prefix. The lowercase "a4" is reported in capitals, and
    // a missing paperFormat fails in decoding.
    const std::pair<Json, std::string> cases[] = {
        {{{"billId", "nope"}, {"paperFormat", "THERMAL_80"}}, "not found: Bill nope not found"},
        {{{"billId", other}, {"paperFormat", "THERMAL_80"}}, "not found: Bill " + other + " not found"},
        // The paper is checked before the bill is looked for.
        {{{"billId", "nope"}, {"paperFormat", "a4"}}, "validation: Unsupported paper format for raw printing: A4"},
        {{{"billId", id}}, "decode: invalid args `paperFormat` for command `render_bill_preview`: command "
                           "render_bill_preview missing required key paperFormat"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(fail("render_bill_preview", args), message);
    EXPECT_EQ(book_footprint(conn()), before);

    // No live branch: the setup message of the bill reader.
    exec("UPDATE branches SET deleted_at = '2026-01-01'");
    // The bill still exists; the missing live branch alone causes the refusal.
    EXPECT_EQ(fail("render_bill_preview", {{"billId", id}, {"paperFormat", "THERMAL_80"}}),
              "validation: Setup not completed — no branch found");
}

TEST_F(Printing, PreviewShowsTheJobWithoutItsControlCodes) {
    // A live mapping with the drawer kick on; the preview below must still show no control bytes.
    exec("INSERT INTO printer_configs (id, branch_id, document_type, printer_role, paper_format, driver_name, "
         "drawer_kick, created_at, updated_at) VALUES ('x', '" + branch_id + "', 'SALES_INVOICE', 'PRIMARY', "
         "'THERMAL_80', 'q', 1, 'now', 'now')");
    std::string id = sale({{"payment_mode", "CASH"}});
    // A null `columns` leaves the key out, `width` is the expected line width and `tail` is the
    // ending after the thank-you line.
    struct Case {
        const char* paper;
        Json columns;
        size_t width;
        std::string tail;
    };
    const std::string thanks = "THANK YOU!\n";
    // Thermal papers ignore columns (100 on 58 mm still gives 32), and the paper name is
    // case-blind. On dot matrix, 39 and -7 fall back to 80, 120 is kept and 4294967295 becomes
    // 136.
    const Case cases[] = {
        {"THERMAL_80", nullptr, 48, thanks + "\n\n"},
        {"thermal_58", 100, 32, thanks + "\n\n"},
        {"DOT_MATRIX", nullptr, 80, thanks + "\n\n\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
        {"DOT_MATRIX", 39, 80, thanks + "\n\n\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
        {"DOT_MATRIX", -7, 80, thanks + "\n\n\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
        {"DOT_MATRIX", 120, 120, thanks + "\n\n\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
        {"DOT_MATRIX", 4294967295u, 136, thanks + "\n\n\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
    };
    for (const Case& c : cases) {
        Json args{{"billId", id}, {"paperFormat", c.paper}};
        if (!c.columns.is_null()) args["columns"] = c.columns;
        std::string t = ok("render_bill_preview", args).get<std::string>();
        // The first line is the store name centred. For 48 columns, (48 − 15) / 2 = 16 spaces plus
        // 15 letters makes 31, which is (48 + 15) / 2.
        EXPECT_EQ(t.substr(0, t.find('\n')).size(), (c.width + std::string("Sharma Medicals").size()) / 2) << c.paper;
        // Thermal previews end in two blank lines; dot matrix adds two more and shows its page
        // eject as a visible marker.
        EXPECT_EQ(t.substr(t.size() - c.tail.size()), c.tail) << c.paper << " " << c.columns;
        // A full-width rule exists and none is wider, so the width was actually applied.
        EXPECT_NE(t.find(std::string(c.width, '-') + "\n"), std::string::npos) << c.paper << " " << c.columns;
        EXPECT_EQ(t.find(std::string(c.width + 1, '-')), std::string::npos) << c.paper << " " << c.columns;
        // Everything before the tail is printable ASCII or a newline, so no escape, cut or drawer
        // bytes reach the preview.
        for (unsigned char b : t.substr(0, t.size() - c.tail.size()))
            ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << c.paper << " byte " << +b;
    }
}

TEST_F(Printing, PreviewThroughTamroCall) {
    std::string id = sale({{"customer_name", "Asha"}});
    // The in-process reply, dumped as JSON, is the expected output of the program.
    std::string expected = ok("render_bill_preview", {{"billId", id}, {"paperFormat", "THERMAL_80"}}).dump();
    // Runs the built program's call mode on the same data folder, with the paper name in
    // lowercase. stderr is dropped so only the reply is compared.
    std::string cmd = "TAMRO_DATA_DIR='" + data_dir() + "' '" + TAMRO_EXE + "' call render_bill_preview '" +
                      Json({{"billId", id}, {"paperFormat", "thermal_80"}}).dump() + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    // Expects a zero exit status and the same JSON followed by one newline.
    EXPECT_EQ(::pclose(p), 0) << out;
    EXPECT_EQ(out, expected + "\n");
}

TEST_F(Printing, WindowPrintAndTextFiles) {
    // Outside the window there is no print dialog to open.
    EXPECT_EQ(fail("print_window"), "internal: print dialog: there is no window to print from here");

    // A file inside the fixture's temporary folder.
    std::string target = dir / "notes.txt";
    // Non-ASCII text and a CRLF check that the contents are written byte for byte.
    std::string contents = "line one\n  पंक्ति दो\r\n";
    EXPECT_EQ(ok("save_text_file", {{"targetPath", target}, {"contents", contents}}), target);
    EXPECT_EQ(read_file(target), contents);
    // A blank or whitespace-only path counts as no choice.
    EXPECT_EQ(fail("save_text_file", {{"targetPath", " \t"}, {"contents", "x"}}), "validation: No file path was chosen");
    std::string missing = dir / "no-such-folder/notes.txt";
    // One plain refusal naming the folder, not a fault to try again.
    EXPECT_EQ(fail("save_text_file", {{"targetPath", missing}, {"contents", "x"}}),
              "validation: The folder " + (dir / "no-such-folder") + " does not exist: choose another");
    // The refusal creates no folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
    // Writing over the store's own database file is refused.
    std::string db = app->db.db_path;
    EXPECT_EQ(fail("save_text_file", {{"targetPath", db}, {"contents", "x"}}),
              "validation: Choose another file: " + db + " belongs to the store's own data");
}

// ---- printer mappings ----------------------------------------------------------------

TEST_F(Printing, MappingInputIsCheckedBeforeAnythingIsWritten) {
    // One saved mapping, so the snapshot is not empty.
    save({{"document_type", "SALES_INVOICE"}, {"paper_format", "THERMAL_80"}, {"driver_name", "Counter"}});
    std::string before = configs();
    // A blank document type is checked first and the driver name after it. The paper format is
    // trimmed and upper-cased in its message, an unknown id is not found, and a missing
    // paper_format fails decoding.
    const std::pair<Json, std::string> cases[] = {
        {{{"document_type", "  "}, {"paper_format", "A4"}, {"driver_name", "x"}},
         "validation: Document type is required"},
        {{{"document_type", "SALES_RETURN"}, {"paper_format", "A4"}, {"driver_name", "\t"}},
         "validation: Printer driver name is required"},
        {{{"document_type", "SALES_RETURN"}, {"paper_format", " laser "}, {"driver_name", "x"}},
         "validation: Unsupported paper format: LASER"},
        {{{"document_type", "SALES_RETURN"}, {"paper_format", "A4"}, {"driver_name", "x"}, {"id", "no-such"}},
         "not found: Printer mapping not found"},
        {{{"document_type", "X"}, {"driver_name", "x"}},
         "decode: invalid args `input` for command `save_printer_config`: missing field `paper_format`"},
    };
    for (const auto& [input, message] : cases) EXPECT_EQ(fail("save_printer_config", {{"input", input}}), message);
    // No case wrote anything.
    EXPECT_EQ(configs(), before);
}

TEST_F(Printing, SavingByTypeAndRoleKeepsOneLiveMapping) {
    // Type and driver are trimmed, a blank role becomes PRIMARY and copies of 0 become 1. The
    // paper format comes back as sent, in lowercase, and unset fields come back null, with cut on
    // and drawer off.
    Json first = save({{"document_type", " SALES_INVOICE "}, {"printer_role", "  "}, {"paper_format", "thermal_58"},
                       {"driver_name", " Counter "}, {"copies", 0}});
    EXPECT_EQ(first.dump(),
              Json({{"id", first["id"]}, {"document_type", "SALES_INVOICE"}, {"printer_role", "PRIMARY"},
                    {"paper_format", "thermal_58"}, {"driver_name", "Counter"}, {"paper_width_mm", nullptr},
                    {"columns", nullptr}, {"copies", 1}, {"cut_after", true}, {"drawer_kick", false}})
                  .dump());
    // Copies are held to 1–5: -3 gives 1, 9 gives 5, 3 stays 3 and null gives 1.
    const std::pair<Json, int64_t> copies[] = {{-3, 1}, {9, 5}, {3, 3}, {nullptr, 1}};
    for (const auto& [sent, stored] : copies) {
        // Each save has the same type and the default role, so it updates the first mapping rather
        // than adding one.
        Json again = save({{"document_type", "SALES_INVOICE"}, {"paper_format", "DOT_MATRIX"}, {"driver_name", "Dot"},
                           {"copies", sent}, {"columns", 132}, {"drawer_kick", true}});
        EXPECT_EQ(again["id"], first["id"]);
        EXPECT_EQ(again["copies"], stored) << sent;
    }
    // Version 1 at creation, then four updates, makes 5.
    EXPECT_EQ(count("SELECT version FROM printer_configs"), 5);
    save({{"document_type", "SALES_RETURN"}, {"printer_role", "COPY"}, {"paper_format", "A4"}, {"driver_name", "L"}});
    // Only live mappings are listed, here in document type order.
    Json list = ok("list_printer_configs");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["document_type"].get<std::string>() + "/" + list[1]["document_type"].get<std::string>(),
              "SALES_INVOICE/SALES_RETURN");
    // The last update's columns are kept.
    EXPECT_EQ(list[0]["columns"], 132);

    // A deleted mapping is gone from the list, deleting it again finds
    // nothing, and its type and role can be mapped anew.
    ok("delete_printer_config", {{"id", first["id"]}});
    std::string after_delete = configs();
    // A second delete finds nothing.
    EXPECT_EQ(fail("delete_printer_config", {{"id", first["id"]}}),
              "not found: Printer mapping " + first["id"].get<std::string>() + " not found");
    EXPECT_EQ(fail("delete_printer_config", {{"id", "no-such"}}), "not found: Printer mapping no-such not found");
    // Neither failed delete changed a row.
    EXPECT_EQ(configs(), after_delete);
    EXPECT_EQ(ok("list_printer_configs").size(), 1u);
    // Type and role are free again; the new mapping gets a new id while the old row stays deleted.
    Json fresh = save({{"document_type", "SALES_INVOICE"}, {"paper_format", "THERMAL_80"}, {"driver_name", "C"}});
    EXPECT_NE(fresh["id"], first["id"]);
}

TEST_F(Printing, SavingByIdChangesThatMappingTypeAndRoleIncluded) {
    Json a = save({{"document_type", "SALES_INVOICE"}, {"paper_format", "THERMAL_80"}, {"driver_name", "A"}});
    Json b = save({{"document_type", "SALES_RETURN"}, {"paper_format", "THERMAL_80"}, {"driver_name", "B"}});
    // Saving with an id moves that mapping to another type and role.
    Json moved = save({{"id", a["id"]}, {"document_type", "PURCHASE_INVOICE"}, {"printer_role", "SECONDARY"},
                       {"paper_format", "DOT_MATRIX"}, {"driver_name", "Dot"}, {"columns", 136}});
    EXPECT_EQ(moved["id"], a["id"]);
    EXPECT_EQ(moved["document_type"].get<std::string>() + "|" + moved["printer_role"].get<std::string>() + "|" +
                  moved["driver_name"].get<std::string>(),
              "PURCHASE_INVOICE|SECONDARY|Dot");

    std::string before = configs();
    // Moving a onto SALES_RETURN/PRIMARY, still held by b, is refused.
    EXPECT_EQ(fail("save_printer_config",
                   {{"input", {{"id", a["id"]}, {"document_type", "SALES_RETURN"}, {"paper_format", "A4"},
                               {"driver_name", "x"}}}}),
              "validation: A printer is already mapped for SALES_RETURN (PRIMARY)");
    ok("delete_printer_config", {{"id", b["id"]}});
    std::string after_delete = configs();
    // A deleted mapping cannot be saved again by its id.
    EXPECT_EQ(fail("save_printer_config",
                   {{"input", {{"id", b["id"]}, {"document_type", "SALES_RETURN"}, {"paper_format", "A4"},
                               {"driver_name", "x"}}}}),
              "not found: Printer mapping not found");
    EXPECT_EQ(configs(), after_delete);
    // The delete itself did change the rows.
    EXPECT_NE(before, after_delete);
}

// ---- printing through the print server ------------------------------------------------

struct PrintDispatch : Printing {
    // A private print server for each test, stopped by its destructor.
    PrintServer server;

    // Starts the server and adds two capture queues, one with a description. The spool is new for
    // each test, so captured job numbers start at 1.
    void SetUp() override {
        Printing::SetUp();
        ASSERT_EQ(server.start(), "");
        ASSERT_EQ(server.add_queue("Counter", "Counter Thermal"), "");
        ASSERT_EQ(server.add_queue("Dot"), "");
    }
    // Saves a mapping; keys in `extra` are added or replace the defaults.
    void map(const std::string& type, const std::string& paper, const std::string& driver, const Json& extra = {}) {
        Json in{{"document_type", type}, {"paper_format", paper}, {"driver_name", driver}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        save(in);
    }
    // The job the bill makes under the mapping, built here from the stored bill.
    std::string job_of(const std::string& bill_id, RawPaperFormat paper, bool cut, bool kick,
                       std::optional<int64_t> columns = std::nullopt) {
        // The expected bytes, built from the stored bill with the given settings. EXPECT rather
        // than ASSERT, so a failed build yields an empty job.
        auto doc = build_bill_document(app->db, bill_id);
        EXPECT_TRUE(doc.ok());
        RawPrintSettings s;
        s.paper = paper;
        s.cut_after = cut;
        s.drawer_kick = kick;
        s.columns = columns;
        return doc.ok() ? build_print_job(*doc, s) : "";
    }
};

TEST_F(PrintDispatch, EachCopyIsAJobOfExactlyTheJobBytesTitledWithTheBillNumber) {
    // The driver name is lowercase while the queue is named Counter; the reply keeps the name as
    // stored.
    map("SALES_INVOICE", "THERMAL_58", "counter", {{"copies", 3}, {"drawer_kick", true}});
    std::string id = sale({{"payment_mode", "CASH"}});
    std::string job = job_of(id, RawPaperFormat::Thermal58, true, true);
    // The job built with the kick on contains this sequence, so comparing copies byte for byte
    // also covers it.
    ASSERT_NE(job.find(std::string("\x1B\x70\x00\x19\xFA", 5)), std::string::npos);
    Json r = ok("print_bill", {{"billId", id}});
    // bytes_sent counts all three copies.
    EXPECT_EQ(r.dump(), Json({{"printer", "counter"}, {"bytes_sent", job.size() * 3}, {"copies", 3},
                              {"message", "Sent to counter"}, {"warning", nullptr}})
                            .dump());
    std::vector<std::string> jobs = server.captured(3);
    ASSERT_EQ(jobs.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(jobs[i], job) << "copy " << i + 1;
        // Each job is titled with the bill number.
        EXPECT_EQ(server.title(i + 1), get(id)["bill_no"].get<std::string>());
    }

    // A return mapping on the dot-matrix queue, found by its queue name;
    // copies stored above 5 send five.
    map("SALES_RETURN", "DOT_MATRIX", "Dot", {{"columns", 100}, {"copies", 1}});
    // Stored directly as 9, past the 5 that saving allows.
    exec("UPDATE printer_configs SET copies = 9 WHERE document_type = 'SALES_RETURN'");
    std::string page = job_of(id, RawPaperFormat::DotMatrix, false, false, 100);
    // A null role falls back to the PRIMARY mapping.
    r = ok("print_bill", {{"billId", id}, {"documentType", "SALES_RETURN"}, {"printerRole", nullptr}});
    // The reply reports the stored 9 copies, but bytes_sent is five pages: only five were sent.
    EXPECT_EQ(r.dump(), Json({{"printer", "Dot"}, {"bytes_sent", page.size() * 5}, {"copies", 9},
                              {"message", "Sent to Dot"}, {"warning", nullptr}})
                            .dump());
    // Job numbers run on across queues, so 3 earlier jobs plus 5 makes 8.
    jobs = server.captured(8);
    ASSERT_EQ(jobs.size(), 8u);
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(jobs[i], page);
}

TEST_F(PrintDispatch, QueuesAreListedWithTheirDefaultAndState) {
    // Dot becomes the default and is then disabled.
    ASSERT_EQ(server.admin({"/usr/sbin/lpadmin", "-d", "Dot"}), "");
    ASSERT_EQ(server.admin({"/usr/sbin/cupsdisable", "Dot"}), "");
    Json list = ok("list_printers");
    // Each queue is listed by its description, or by its name when it has none, and the disabled
    // queue reads as PAUSED.
    EXPECT_EQ(list.dump(), Json::array({Json{{"name", "Counter Thermal"}, {"system_name", "Counter"},
                                             {"is_default", false}, {"state", "READY"}},
                                        Json{{"name", "Dot"}, {"system_name", "Dot"}, {"is_default", true},
                                             {"state", "PAUSED"}}})
                               .dump());
}

// What the queue says reaches the cashier: a paused queue keeps the job
// (it prints when resumed) and the reply says so; a queue not accepting
// jobs or a stopped print service prints nothing and says why.
TEST_F(PrintDispatch, PrinterStatesAreToldToTheCashier) {
    ASSERT_EQ(server.add_queue("Thermal58"), "");
    // Maps the invoice to a fresh queue of its own.
    map("SALES_INVOICE", "THERMAL_58", "Thermal58");
    std::string id = sale();
    std::string job = job_of(id, RawPaperFormat::Thermal58, true, false);
    const std::string paused = "Sent to Thermal58, but the printer is paused \u2014 check the printer";
    const std::string paused_why =
        "Sent to Thermal58, but the printer is paused (Taken off for cleaning) \u2014 check the printer";
    struct Case {
        std::vector<std::vector<std::string>> setup;  // admin commands before printing
        std::string outcome;                          // the reply's message, or the error
        bool sent;
        const char* what;
    } cases[] = {
        {{}, "Sent to Thermal58", true, "ready"},
        {{{"/usr/sbin/cupsdisable", "Thermal58"}}, paused, true, "paused"},
        {{{"/usr/sbin/cupsdisable", "-r", "Taken off for cleaning", "Thermal58"}}, paused_why, true,
         "disabled with a reason"},
        {{{"/usr/sbin/cupsenable", "Thermal58"}, {"/usr/sbin/cupsreject", "Thermal58"}},
         "validation: Printer 'Thermal58' is not accepting jobs, so nothing was printed \u2014 check the printer, then "
         "print again.",
         false, "rejecting"},
    };
    // Counts the prints that should end up held or printed.
    size_t jobs = 0;
    for (const Case& c : cases) {
        for (const auto& cmd : c.setup) ASSERT_EQ(server.admin(cmd), "") << c.what;
        // call returns the raw reply, so refused and accepted prints are inspected alike.
        Reply r = call("print_bill", {{"billId", id}});
        if (c.sent) {
            ASSERT_TRUE(r.ok) << c.what << ": " << r.value.dump();
            EXPECT_EQ(r.value["message"], c.outcome) << c.what;
            // Only the plain ready print has no warning.
            EXPECT_EQ(r.value["warning"].is_null(), c.outcome == "Sent to Thermal58") << c.what;
            ++jobs;
        } else {
            // The rejecting case re-enables the queue first, so rejection alone is what refuses
            // the print.
            EXPECT_EQ(r.value.value("message", ""), c.outcome) << c.what;
        }
    }
    // The held jobs print once the queue is resumed: nothing was lost.
    ASSERT_EQ(server.admin({"/usr/sbin/cupsaccept", "Thermal58"}), "");
    ASSERT_EQ(server.admin({"/usr/sbin/cupsenable", "Thermal58"}), "");
    std::vector<std::string> out = server.captured(jobs);
    ASSERT_EQ(out.size(), jobs);
    for (const std::string& j : out) EXPECT_EQ(j, job);

    // A queue whose last job failed says so on the next print.
    ASSERT_EQ(server.admin({"/usr/sbin/lpadmin", "-p", "Broken", "-v", "capture:/nonexistent/folder", "-E", "-o",
                            "printer-error-policy=abort-job"}),
              "");
    // Broken's capture folder does not exist, so its jobs fail and are aborted.
    map("SALES_INVOICE", "THERMAL_58", "Broken");
    std::string told;
    // The backend runs on its own time, so the failure can only show on a later print; up to 100
    // prints are tried until a reply carries a warning.
    for (int i = 0; i < 100 && told.empty(); ++i) {
        Json again = ok("print_bill", {{"billId", id}});
        if (!again["warning"].is_null()) told = again["message"];
    }
    EXPECT_EQ(told, "Sent to Broken, but the printer's last job failed \u2014 check the printer");

    // Under a retry policy a failing printer keeps its jobs, held, while the
    // queue itself looks ready: the print says so, and so does every print
    // after it.
    ASSERT_EQ(server.admin({"/usr/sbin/lpadmin", "-p", "FailRetry", "-v", "capture:/nonexistent/folder", "-E", "-o",
                            "printer-error-policy=retry-job"}),
              "");
    map("SALES_INVOICE", "THERMAL_58", "FailRetry");
    std::vector<std::string> held;
    // Three prints to a queue whose failing jobs are retried.
    for (int i = 0; i < 3; ++i) held.push_back(ok("print_bill", {{"billId", id}})["message"]);
    // Only the second and third replies are checked for the held-job warning.
    for (const std::string& m : {held[1], held[2]}) {
        EXPECT_EQ(m.rfind("Sent to FailRetry, but the printer could not print ", 0), 0u) << m;
        EXPECT_NE(m.find("waiting in its queue (is it switched on, connected and loaded with paper?) \u2014 check the "
                         "printer"),
                  std::string::npos)
            << m;
    }


    // The print service stopped: said as such, not as a wrong mapping.
    server.stop();
    ::setenv("CUPS_SERVER", (server.dir / "cups.sock").c_str(), 1);
    // CUPS_SERVER now names the stopped server's socket, which no longer answers.
    EXPECT_EQ(fail("print_bill", {{"billId", id}}),
              "validation: The printing service is not running, so nothing was printed. Start it (or restart the "
              "computer) and print again.");
    ::unsetenv("CUPS_SERVER");
}

// Under the stop-printer policy (the print system's usual default) a job the
// printer fails stops the queue and waits in it: the print that stopped it
// says so, as every print after it does, and the job prints once the
// queue is started again.
TEST_F(PrintDispatch, TheJobThatStopsTheQueueIsToldAsNotPrinted) {
    // The queue below writes into a missing subfolder of the capture folder, so its backend fails
    // until that folder exists.
    const std::string out = server.out_dir();
    ASSERT_EQ(server.admin({"/usr/sbin/lpadmin", "-p", "FailStop", "-v", "capture:" + out + "/missing", "-E", "-o",
                            "printer-error-policy=stop-printer"}),
              "");
    map("SALES_INVOICE", "THERMAL_58", "FailStop");
    std::string id = sale();
    // Both prints report the queue paused, the first one included.
    for (int i = 0; i < 2; ++i) {
        Json r = ok("print_bill", {{"billId", id}});
        EXPECT_FALSE(r["warning"].is_null()) << "print " << i + 1 << ": " << r["message"];
        EXPECT_EQ(r["message"].get<std::string>().rfind("Sent to FailStop, but the printer is paused", 0), 0u)
            << "print " << i + 1 << ": " << r["message"];
    }
    // The printer mended and the queue started: both jobs come out.
    std::filesystem::create_directories(out + "/missing");
    // As root, the new folder gets the same owner as the server's output folders.
    if (::geteuid() == 0) ASSERT_EQ(::chown((out + "/missing").c_str(), 7, 7), 0);
    ASSERT_EQ(server.admin({"/usr/sbin/cupsenable", "FailStop"}), "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Counts finished job files only; the backend writes .part first and renames it.
    auto printed = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(out + "/missing")) n += e.path().extension() == ".bin";
        return n;
    };
    // Polls for up to 20 seconds.
    while (printed() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(printed(), 2u);
}

TEST_F(PrintDispatch, RefusalsSayWhyAndPrintNothing) {
    std::string id = sale();
    // Counter is the primary invoice printer, beside an A4 copy mapping, and returns go to a queue
    // that does not exist.
    map("SALES_INVOICE", "THERMAL_80", "Counter");
    map("SALES_INVOICE", "A4", "Counter", {{"printer_role", "COPY"}});
    map("SALES_RETURN", "THERMAL_80", "Laser 5");
    ASSERT_EQ(server.admin({"/usr/sbin/cupsreject", "Counter"}), "");
    // Books and mappings together, to show that no refusal wrote anything.
    std::string before = book_footprint(conn()) + configs();
    // The role is matched as sent, so "primary" finds no mapping; the A4 mapping is refused only
    // when printing.
    const std::pair<Json, std::string> cases[] = {
        {{{"billId", id}}, "validation: Printer 'Counter' is not accepting jobs, so nothing was printed \u2014 check "
                           "the printer, then print again."},
        {{{"billId", id}, {"printerRole", "COPY"}}, "validation: Unsupported paper format for raw printing: A4"},
        {{{"billId", id}, {"documentType", "SALES_RETURN"}},
         "validation: Printer 'Laser 5' not found on this system. Check the driver name in Settings → Printers."},
        {{{"billId", id}, {"printerRole", "primary"}},
         "validation: No printer is mapped for SALES_INVOICE (primary). Configure one in Settings → Printers."},
        {{{"billId", "gone"}}, "not found: Bill gone not found"},
    };
    for (const auto& [args, message] : cases) EXPECT_EQ(fail("print_bill", args), message) << args.dump();
    EXPECT_EQ(book_footprint(conn()) + configs(), before);

    // Without a print server: said as such, not as a machine without printers.
    server.stop();
    ::setenv("CUPS_SERVER", (server.dir / "no-such.sock").c_str(), 1);
    // Without a reachable server, listing printers is refused as the service being down.
    EXPECT_EQ(fail("list_printers"),
              "validation: The printing service is not running, so the printers cannot be listed. Start it (or "
              "restart the computer) and try again.");
    EXPECT_EQ(fail("print_bill", {{"billId", id}}),
              "validation: The printing service is not running, so nothing was printed. Start it (or restart the "
              "computer) and print again.");
    ::unsetenv("CUPS_SERVER");
    // Across all the refusals, the capture backend wrote no job.
    EXPECT_EQ(server.files_written(), 0u);
}

}  // namespace
}  // namespace tamro::testing
