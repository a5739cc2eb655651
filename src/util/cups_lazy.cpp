// libcups, loaded on first use.
//
// Only printing needs the print system's client library, and it brings
// GnuTLS, Kerberos, Avahi and more with it: linked into the executable, their
// loading would cost every start of the program. These definitions stand in
// for libcups's own (the linker takes them, so the executable does not need
// libcups at start-up); the first call loads the library and forwards to it.
// A libcups function not listed here fails to link: add it here.
#include <cups/cups.h>
#include <dlfcn.h>

namespace {

// A function-local static calls dlopen once, on first use, and C++ makes that first call
// thread-safe. A failed load stays null and is never tried again. RTLD_LOCAL keeps libcups's
// symbols from resolving references in libraries loaded later.
void* cups_library() {
    static void* handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Casts the symbol to the type of the declaration in cups.h, which is the signature these
// definitions share. The result is null when the library or the symbol is missing.
template <class Fn>
Fn real(const char* name) {
    void* lib = cups_library();
    return lib ? reinterpret_cast<Fn>(::dlsym(lib, name)) : nullptr;
}

// Each use declares a static fn, so a symbol is looked up once, on its function's first call, and
// the result is kept even when it is null.
#define TAMRO_CUPS_REAL(name) static const auto fn = real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

// Each function forwards when its symbol was found. Otherwise a void function does nothing, and
// the others return a failure or neutral value that callers already have to handle from libcups
// itself.
void cupsSetServer(const char* server) {
    TAMRO_CUPS_REAL(cupsSetServer);
    if (fn) fn(server);
}

const char* cupsServer(void) {
    TAMRO_CUPS_REAL(cupsServer);
    // An empty server name is returned when libcups is absent.
    return fn ? fn() : "";
}

int ippPort(void) {
    TAMRO_CUPS_REAL(ippPort);
    // 631 is the registered IPP port.
    return fn ? fn() : 631;
}

http_encryption_t cupsEncryption(void) {
    TAMRO_CUPS_REAL(cupsEncryption);
    return fn ? fn() : HTTP_ENCRYPTION_IF_REQUESTED;
}

http_t* httpConnect2(const char* host, int port, http_addrlist_t* addrlist, int family, http_encryption_t encryption,
                     int blocking, int msec, int* cancel) {
    TAMRO_CUPS_REAL(httpConnect2);
    // A null connection is what callers get when libcups cannot connect.
    return fn ? fn(host, port, addrlist, family, encryption, blocking, msec, cancel) : nullptr;
}

void httpClose(http_t* http) {
    TAMRO_CUPS_REAL(httpClose);
    if (fn) fn(http);
}

ipp_t* ippNewRequest(ipp_op_t op) {
    TAMRO_CUPS_REAL(ippNewRequest);
    return fn ? fn(op) : nullptr;
}

ipp_attribute_t* ippAddString(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name,
                              const char* language, const char* value) {
    TAMRO_CUPS_REAL(ippAddString);
    return fn ? fn(ipp, group, value_tag, name, language, value) : nullptr;
}

ipp_attribute_t* ippAddStrings(ipp_t* ipp, ipp_tag_t group, ipp_tag_t value_tag, const char* name, int num_values,
                               const char* language, const char* const* values) {
    TAMRO_CUPS_REAL(ippAddStrings);
    return fn ? fn(ipp, group, value_tag, name, num_values, language, values) : nullptr;
}

void ippDelete(ipp_t* ipp) {
    TAMRO_CUPS_REAL(ippDelete);
    if (fn) fn(ipp);
}

ipp_t* cupsDoRequest(http_t* http, ipp_t* request, const char* resource) {
    TAMRO_CUPS_REAL(cupsDoRequest);
    return fn ? fn(http, request, resource) : nullptr;
}

ipp_attribute_t* ippFirstAttribute(ipp_t* ipp) {
    TAMRO_CUPS_REAL(ippFirstAttribute);
    return fn ? fn(ipp) : nullptr;
}

ipp_attribute_t* ippNextAttribute(ipp_t* ipp) {
    TAMRO_CUPS_REAL(ippNextAttribute);
    return fn ? fn(ipp) : nullptr;
}

const char* ippGetName(ipp_attribute_t* attr) {
    TAMRO_CUPS_REAL(ippGetName);
    return fn ? fn(attr) : nullptr;
}

ipp_tag_t ippGetGroupTag(ipp_attribute_t* attr) {
    TAMRO_CUPS_REAL(ippGetGroupTag);
    // IPP_TAG_ZERO matches no real attribute group.
    return fn ? fn(attr) : IPP_TAG_ZERO;
}

int ippGetCount(ipp_attribute_t* attr) {
    TAMRO_CUPS_REAL(ippGetCount);
    return fn ? fn(attr) : 0;
}

int ippGetBoolean(ipp_attribute_t* attr, int element) {
    TAMRO_CUPS_REAL(ippGetBoolean);
    return fn ? fn(attr, element) : 0;
}

http_uri_status_t httpAssembleURI(http_uri_coding_t encoding, char* uri, int urilen, const char* scheme,
                                  const char* username, const char* host, int port, const char* resource) {
    TAMRO_CUPS_REAL(httpAssembleURI);
    // On failure uri is left unwritten.
    return fn ? fn(encoding, uri, urilen, scheme, username, host, port, resource) : HTTP_URI_STATUS_BAD_URI;
}

int ippGetInteger(ipp_attribute_t* attr, int element) {
    TAMRO_CUPS_REAL(ippGetInteger);
    return fn ? fn(attr, element) : 0;
}

const char* ippGetString(ipp_attribute_t* attr, int element, const char** language) {
    TAMRO_CUPS_REAL(ippGetString);
    return fn ? fn(attr, element, language) : nullptr;
}

ipp_status_t cupsLastError(void) {
    TAMRO_CUPS_REAL(cupsLastError);
    // A caller that checks the status after a null result from cupsDoRequest sees an internal
    // error.
    return fn ? fn() : IPP_STATUS_ERROR_INTERNAL;
}

const char* cupsLastErrorString(void) {
    TAMRO_CUPS_REAL(cupsLastErrorString);
    // This message names the real cause when the caller reports cupsLastErrorString.
    return fn ? fn() : "the print system library (libcups) could not be loaded";
}

int cupsCreateJob(http_t* http, const char* name, const char* title, int num_options, cups_option_t* options) {
    TAMRO_CUPS_REAL(cupsCreateJob);
    // Job id 0 is also what libcups returns when it fails to create a job.
    return fn ? fn(http, name, title, num_options, options) : 0;
}

http_status_t cupsStartDocument(http_t* http, const char* name, int job_id, const char* docname, const char* format,
                                int last_document) {
    TAMRO_CUPS_REAL(cupsStartDocument);
    // HTTP_STATUS_ERROR makes the caller stop before writing any data.
    return fn ? fn(http, name, job_id, docname, format, last_document) : HTTP_STATUS_ERROR;
}

http_status_t cupsWriteRequestData(http_t* http, const char* buffer, size_t length) {
    TAMRO_CUPS_REAL(cupsWriteRequestData);
    return fn ? fn(http, buffer, length) : HTTP_STATUS_ERROR;
}

ipp_status_t cupsFinishDocument(http_t* http, const char* name) {
    TAMRO_CUPS_REAL(cupsFinishDocument);
    return fn ? fn(http, name) : IPP_STATUS_ERROR_INTERNAL;
}

ipp_status_t cupsCancelJob2(http_t* http, const char* name, int job_id, int purge) {
    TAMRO_CUPS_REAL(cupsCancelJob2);
    // Cancelling reports an internal error rather than success.
    return fn ? fn(http, name, job_id, purge) : IPP_STATUS_ERROR_INTERNAL;
}

}  // extern "C"
