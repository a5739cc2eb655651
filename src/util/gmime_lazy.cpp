// GMime, loaded on first use (see util/lazy_libs.h). Only the functions the
// mail code calls are listed; a GMime function not listed here would link
// the library at start-up again.
#include <gmime/gmime.h>

#include "util/lazy_libs.h"

namespace {

// The handle is opened once, by the first caller, because a function-local static is initialised
// only once, even across threads. RTLD_NOW resolves every GMime symbol at load time, so a library
// that lacks one fails here rather than in a later call. RTLD_LOCAL keeps GMime's symbols out of
// the lookups of libraries loaded later. If dlopen fails, the nullptr is cached and never retried,
// so each later call sees the same missing library.
void* gmime() {
    // RTLD_NOW makes an incomplete library fail at this point instead of part-way through building
    // a message.
    static void* handle = ::dlopen("libgmime-3.0.so.0", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

}  // namespace

namespace tamro::lazy {
// Lets mail code learn whether GMime can be used before it calls any of the functions below, so a
// missing library can be reported as an error rather than met inside a forwarder. Calling it also
// performs the load, if no earlier call has.
bool gmime_loaded() { return gmime() != nullptr; }
}  // namespace tamro::lazy

// Each entry names, in order, the loader gmime, the return type, the GMime function, its parameter
// list and the argument list passed on. The parameter types must be exactly those of gmime.h,
// because the entry defines the function under GMime's own name. GMime requires g_mime_init to run
// before its other functions are used.
TAMRO_LAZY(gmime, void, g_mime_init, (void), ())
TAMRO_LAZY(gmime, GMimeMessage*, g_mime_message_new, (gboolean pretty), (pretty))
TAMRO_LAZY(gmime, InternetAddressList*, g_mime_message_get_from, (GMimeMessage* m), (m))
TAMRO_LAZY(gmime, InternetAddressList*, g_mime_message_get_to, (GMimeMessage* m), (m))
TAMRO_LAZY(gmime, InternetAddressList*, internet_address_list_parse, (GMimeParserOptions* o, const char* s), (o, s))
TAMRO_LAZY(gmime, int, internet_address_list_length, (InternetAddressList* l), (l))
TAMRO_LAZY(gmime, InternetAddress*, internet_address_list_get_address, (InternetAddressList* l, int i), (l, i))
TAMRO_LAZY(gmime, int, internet_address_list_add, (InternetAddressList* l, InternetAddress* a), (l, a))
TAMRO_LAZY(gmime, GType, internet_address_mailbox_get_type, (void), ())
TAMRO_LAZY(gmime, const char*, internet_address_mailbox_get_addr, (InternetAddressMailbox* m), (m))
TAMRO_LAZY(gmime, void, g_mime_message_set_subject, (GMimeMessage* m, const char* s, const char* c), (m, s, c))
TAMRO_LAZY(gmime, void, g_mime_message_set_date, (GMimeMessage* m, GDateTime* d), (m, d))
TAMRO_LAZY(gmime, void, g_mime_message_set_message_id, (GMimeMessage* m, const char* id), (m, id))
TAMRO_LAZY(gmime, char*, g_mime_utils_generate_message_id, (const char* fqdn), (fqdn))
TAMRO_LAZY(gmime, GMimeTextPart*, g_mime_text_part_new_with_subtype, (const char* s), (s))
TAMRO_LAZY(gmime, void, g_mime_text_part_set_text, (GMimeTextPart* p, const char* t), (p, t))
TAMRO_LAZY(gmime, void, g_mime_text_part_set_charset, (GMimeTextPart* p, const char* c), (p, c))
TAMRO_LAZY(gmime, GMimeContentEncoding, g_mime_part_get_best_content_encoding,
           (GMimePart* p, GMimeEncodingConstraint c), (p, c))
TAMRO_LAZY(gmime, void, g_mime_part_set_content_encoding, (GMimePart* p, GMimeContentEncoding e), (p, e))
TAMRO_LAZY(gmime, GMimePart*, g_mime_part_new_with_type, (const char* t, const char* s), (t, s))
TAMRO_LAZY(gmime, void, g_mime_part_set_filename, (GMimePart* p, const char* f), (p, f))
TAMRO_LAZY(gmime, void, g_mime_object_set_disposition, (GMimeObject* o, const char* d), (o, d))
TAMRO_LAZY(gmime, void, g_mime_part_set_content, (GMimePart* p, GMimeDataWrapper* w), (p, w))
TAMRO_LAZY(gmime, GMimeStream*, g_mime_stream_mem_new_with_buffer, (const char* b, size_t n), (b, n))
TAMRO_LAZY(gmime, GMimeDataWrapper*, g_mime_data_wrapper_new_with_stream,
           (GMimeStream* s, GMimeContentEncoding e), (s, e))
TAMRO_LAZY(gmime, GMimeMultipart*, g_mime_multipart_new_with_subtype, (const char* s), (s))
TAMRO_LAZY(gmime, void, g_mime_multipart_add, (GMimeMultipart* m, GMimeObject* p), (m, p))
TAMRO_LAZY(gmime, void, g_mime_message_set_mime_part, (GMimeMessage* m, GMimeObject* p), (m, p))
TAMRO_LAZY(gmime, GMimeFormatOptions*, g_mime_format_options_new, (void), ())
TAMRO_LAZY(gmime, void, g_mime_format_options_set_newline_format, (GMimeFormatOptions* o, GMimeNewLineFormat f),
           (o, f))
TAMRO_LAZY(gmime, void, g_mime_format_options_free, (GMimeFormatOptions* o), (o))
TAMRO_LAZY(gmime, char*, g_mime_object_to_string, (GMimeObject* o, GMimeFormatOptions* f), (o, f))
TAMRO_LAZY(gmime, GMimeContentType*, g_mime_content_type_parse, (GMimeParserOptions* o, const char* s), (o, s))
TAMRO_LAZY(gmime, const char*, g_mime_content_type_get_media_type, (GMimeContentType* c), (c))
TAMRO_LAZY(gmime, const char*, g_mime_content_type_get_media_subtype, (GMimeContentType* c), (c))
