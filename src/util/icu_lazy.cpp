// ICU's common library, loaded on first use (see util/lazy_libs.h).
//
// Text that is plain ASCII (nearly all a store types) is trimmed and cased
// without it (util/text.cpp); only other text needs ICU's character
// properties and case mappings, so the library and its data are loaded
// when such text first comes along, not at every start. ICU's headers give
// each function a name with the library's version (u_strToLower_72): the
// forwarders below carry those names and look them up by them. Only the
// functions the program calls are listed; one not listed here would link
// the library at start-up again.
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <cstdio>
#include <cstdlib>

#include "util/lazy_libs.h"

namespace {

void* icuuc() {
    static void* handle = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The library's function of that (versioned) name. Without the library no
// text outside ASCII can be read: say so and stop rather than guess.
void* icu_function(const char* name) {
    void* lib = icuuc();
    void* fn = lib ? ::dlsym(lib, name) : nullptr;
    if (!fn) {
        std::fprintf(stderr, "tamro: libicuuc.so.%s (ICU) is needed for text outside ASCII and has no %s\n",
                     U_ICU_VERSION_SHORT, name);
        std::abort();
    }
    return fn;
}

}  // namespace

#define TAMRO_ICU_NAME(name) TAMRO_ICU_TEXT(name)
#define TAMRO_ICU_TEXT(name) #name

// `name` is the plain ICU name; the headers' macros turn it into the
// versioned one both where the function is defined and in the looked-up text.
#define TAMRO_ICU(ret, name, params, args)                                                                 \
    extern "C" ret name params {                                                                           \
        static const auto fn = reinterpret_cast<decltype(&::name)>(icu_function(TAMRO_ICU_NAME(name)));    \
        return fn args;                                                                                    \
    }

TAMRO_ICU(UBool, u_hasBinaryProperty, (UChar32 c, UProperty which), (c, which))
TAMRO_ICU(UBool, u_isUWhiteSpace, (UChar32 c), (c))
TAMRO_ICU(int8_t, u_charType, (UChar32 c), (c))
TAMRO_ICU(uint8_t, u_getCombiningClass, (UChar32 c), (c))
TAMRO_ICU(UScriptCode, uscript_getScript, (UChar32 c, UErrorCode* error), (c, error))
TAMRO_ICU(const char*, uscript_getName, (UScriptCode script), (script))
TAMRO_ICU(const UNormalizer2*, unorm2_getNFDInstance, (UErrorCode * error), (error))
TAMRO_ICU(int32_t, unorm2_getDecomposition,
          (const UNormalizer2* norm2, UChar32 c, UChar* decomposition, int32_t capacity, UErrorCode* error),
          (norm2, c, decomposition, capacity, error))
TAMRO_ICU(UChar32, utf8_prevCharSafeBody, (const uint8_t* s, int32_t start, int32_t* pi, UChar32 c, UBool strict),
          (s, start, pi, c, strict))
TAMRO_ICU(UChar*, u_strFromUTF8WithSub,
          (UChar * dest, int32_t capacity, int32_t* length, const char* src, int32_t src_length, UChar32 sub,
           int32_t* subs, UErrorCode* error),
          (dest, capacity, length, src, src_length, sub, subs, error))
TAMRO_ICU(char*, u_strToUTF8,
          (char* dest, int32_t capacity, int32_t* length, const UChar* src, int32_t src_length, UErrorCode* error),
          (dest, capacity, length, src, src_length, error))
TAMRO_ICU(int32_t, u_strToLower,
          (UChar * dest, int32_t capacity, const UChar* src, int32_t src_length, const char* locale,
           UErrorCode* error),
          (dest, capacity, src, src_length, locale, error))
TAMRO_ICU(int32_t, u_strToUpper,
          (UChar * dest, int32_t capacity, const UChar* src, int32_t src_length, const char* locale,
           UErrorCode* error),
          (dest, capacity, src, src_length, locale, error))
