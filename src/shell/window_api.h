// The window's GTK, WebKitGTK and GIO functions, found at run time.
//
// Those libraries (and the hundred-odd libraries they bring) are loaded only
// when the window opens: linked into the executable, their loading and
// symbol binding alone would cost every `tamro call` and `tamro serve` some
// 50 ms before main(). Include this after the GTK and WebKit headers and
// only from the window's source file: each name below becomes a call
// through the table, so the code reads as plain GTK.
#pragma once

#include <string>

namespace tamro::window_api {

// Each X(name) entry is expanded in three places: as a Table slot, as a dlsym lookup by the
// stringized name inside load(), and (written out by hand below) as a redirect define. Adding a
// function therefore means an entry here plus a matching define below. load() returns false at the
// first name the WebKitGTK handle cannot resolve, so a misspelt or absent entry keeps the whole
// window from opening instead of failing at the call.
#define TAMRO_WINDOW_FUNCTIONS(X) \
    X(cairo_surface_destroy) \
    X(cairo_surface_write_to_png) \
    X(g_app_info_launch_default_for_uri) \
    X(g_io_error_quark) \
    X(g_memory_input_stream_new_from_data) \
    X(gdk_display_get_default) \
    X(gdk_display_get_primary_monitor) \
    X(gdk_display_get_monitor) \
    X(gdk_monitor_get_workarea) \
    X(gtk_container_add) \
    X(gtk_container_get_type) \
    X(gtk_dialog_get_type) \
    X(gtk_dialog_response) \
    X(gtk_dialog_run) \
    X(gtk_file_chooser_add_filter) \
    X(gtk_file_chooser_get_filename) \
    X(gtk_file_chooser_get_type) \
    X(gtk_file_chooser_native_new) \
    X(gtk_file_chooser_set_current_folder) \
    X(gtk_file_chooser_set_current_name) \
    X(gtk_file_chooser_set_do_overwrite_confirmation) \
    X(gtk_file_filter_add_pattern) \
    X(gtk_file_filter_new) \
    X(gtk_file_filter_set_name) \
    X(gtk_events_pending) \
    X(gtk_init_check) \
    X(gtk_main) \
    X(gtk_main_iteration_do) \
    X(gtk_main_level) \
    X(gtk_main_quit) \
    X(gtk_message_dialog_new) \
    X(gtk_native_dialog_get_type) \
    X(gtk_native_dialog_set_modal) \
    X(gtk_native_dialog_show) \
    X(gtk_page_setup_new) \
    X(gtk_page_setup_set_bottom_margin) \
    X(gtk_page_setup_set_left_margin) \
    X(gtk_page_setup_set_orientation) \
    X(gtk_page_setup_set_paper_size_and_default_margins) \
    X(gtk_page_setup_set_right_margin) \
    X(gtk_page_setup_set_top_margin) \
    X(gtk_paper_size_free) \
    X(gtk_paper_size_new) \
    X(gtk_print_settings_new) \
    X(gtk_print_settings_set) \
    X(gtk_print_settings_set_orientation) \
    X(gtk_print_settings_set_paper_size) \
    X(gtk_print_settings_set_printer) \
    X(gtk_widget_destroy) \
    X(gtk_widget_get_type) \
    X(gtk_widget_show) \
    X(gtk_widget_show_all) \
    X(gtk_window_get_title) \
    X(gtk_window_get_type) \
    X(gtk_window_maximize) \
    X(gtk_window_new) \
    X(gtk_window_set_default_size) \
    X(gtk_window_set_geometry_hints) \
    X(gtk_window_set_title) \
    X(jsc_context_get_type) \
    X(jsc_value_get_context) \
    X(jsc_value_is_string) \
    X(jsc_value_new_string) \
    X(jsc_value_to_json) \
    X(jsc_value_to_string) \
    X(soup_message_headers_append) \
    X(soup_message_headers_new) \
    X(webkit_navigation_action_get_request) \
    X(webkit_navigation_action_is_user_gesture) \
    X(webkit_navigation_policy_decision_get_navigation_action) \
    X(webkit_navigation_policy_decision_get_type) \
    X(webkit_policy_decision_ignore) \
    X(webkit_policy_decision_use) \
    X(webkit_print_operation_new) \
    X(webkit_print_operation_print) \
    X(webkit_print_operation_run_dialog) \
    X(webkit_print_operation_set_page_setup) \
    X(webkit_print_operation_set_print_settings) \
    X(webkit_script_message_reply_ref) \
    X(webkit_script_message_reply_return_value) \
    X(webkit_script_message_reply_unref) \
    X(webkit_security_manager_register_uri_scheme_as_cors_enabled) \
    X(webkit_security_manager_register_uri_scheme_as_secure) \
    X(webkit_settings_new) \
    X(webkit_settings_set_enable_developer_extras) \
    X(webkit_settings_set_enable_write_console_messages_to_stdout) \
    X(webkit_settings_set_javascript_can_open_windows_automatically) \
    X(webkit_uri_request_get_uri) \
    X(webkit_uri_scheme_request_finish_error) \
    X(webkit_uri_scheme_request_finish_with_response) \
    X(webkit_uri_scheme_request_get_path) \
    X(webkit_uri_scheme_request_get_uri) \
    X(webkit_uri_scheme_response_new) \
    X(webkit_uri_scheme_response_set_content_type) \
    X(webkit_uri_scheme_response_set_http_headers) \
    X(webkit_uri_scheme_response_set_status) \
    X(webkit_user_content_manager_new) \
    X(webkit_user_content_manager_register_script_message_handler_with_reply) \
    X(webkit_web_context_get_security_manager) \
    X(webkit_web_context_new_with_website_data_manager) \
    X(webkit_web_context_register_uri_scheme) \
    X(webkit_web_context_set_preferred_languages) \
    X(webkit_web_view_call_async_javascript_function) \
    X(webkit_web_view_call_async_javascript_function_finish) \
    X(webkit_web_view_get_snapshot) \
    X(webkit_web_view_get_snapshot_finish) \
    X(webkit_web_view_get_type) \
    X(webkit_web_view_load_uri) \
    X(webkit_web_view_reload) \
    X(webkit_website_data_manager_new)

// One null-initialised function pointer per listed name. table() hands out a single static
// instance, and load() fills it and then sets a flag so that later calls return at once. After a
// failed load some slots may already be set while the rest are still null.
struct Table {
// decltype(&::name) takes each slot's type from the library header's own prototype, so calls
// through the table are type-checked exactly as direct calls would be. The leading :: reaches the
// global declaration from inside this namespace, which needs the GTK and WebKit headers included
// first. The redirects come after this struct, so here the names still mean the real functions.
#define TAMRO_WINDOW_SLOT(name) decltype(&::name) name = nullptr;
    TAMRO_WINDOW_FUNCTIONS(TAMRO_WINDOW_SLOT)
#undef TAMRO_WINDOW_SLOT
};

// The table, filled by load(); calling through it before then is a bug.
Table& table();

// Loads WebKitGTK with its dependencies and fills the table. False with the
// reason when the libraries or one of the functions cannot be found.
bool load(std::string& why);

}  // namespace tamro::window_api

#ifndef TAMRO_WINDOW_API_NO_REDIRECT
// Each redirect is an object-like macro, so every use of the name becomes the parenthesised table
// member: gtk_main() reads as (::tamro::window_api::table().gtk_main)(). window_api.cpp defines
// TAMRO_WINDOW_API_NO_REDIRECT because there, t.name in its lookup macro would otherwise expand
// into an invalid member access.
#define cairo_surface_destroy (::tamro::window_api::table().cairo_surface_destroy)
#define cairo_surface_write_to_png (::tamro::window_api::table().cairo_surface_write_to_png)
// GIO functions such as this one are found through the WebKitGTK handle too, since dlsym on a
// handle also searches the libraries that handle depends on.
#define g_app_info_launch_default_for_uri (::tamro::window_api::table().g_app_info_launch_default_for_uri)
// G_IO_ERROR expands to a call of g_io_error_quark(), so the scheme handler's not-found error also
// goes through the table.
#define g_io_error_quark (::tamro::window_api::table().g_io_error_quark)
#define g_memory_input_stream_new_from_data (::tamro::window_api::table().g_memory_input_stream_new_from_data)
#define gdk_display_get_default (::tamro::window_api::table().gdk_display_get_default)
#define gdk_display_get_primary_monitor (::tamro::window_api::table().gdk_display_get_primary_monitor)
#define gdk_display_get_monitor (::tamro::window_api::table().gdk_display_get_monitor)
#define gdk_monitor_get_workarea (::tamro::window_api::table().gdk_monitor_get_workarea)
#define gtk_container_add (::tamro::window_api::table().gtk_container_add)
// Cast macros such as GTK_CONTAINER, GTK_DIALOG, GTK_WINDOW, GTK_WIDGET and GTK_FILE_CHOOSER call
// their type's _get_type() function. With these redirected, those casts resolve types through the
// table as well, which is why each cast the window uses has its _get_type entry.
#define gtk_container_get_type (::tamro::window_api::table().gtk_container_get_type)
#define gtk_dialog_get_type (::tamro::window_api::table().gtk_dialog_get_type)
#define gtk_dialog_response (::tamro::window_api::table().gtk_dialog_response)
#define gtk_dialog_run (::tamro::window_api::table().gtk_dialog_run)
#define gtk_file_chooser_add_filter (::tamro::window_api::table().gtk_file_chooser_add_filter)
#define gtk_file_chooser_get_filename (::tamro::window_api::table().gtk_file_chooser_get_filename)
#define gtk_file_chooser_get_type (::tamro::window_api::table().gtk_file_chooser_get_type)
#define gtk_file_chooser_native_new (::tamro::window_api::table().gtk_file_chooser_native_new)
#define gtk_file_chooser_set_current_folder (::tamro::window_api::table().gtk_file_chooser_set_current_folder)
#define gtk_file_chooser_set_current_name (::tamro::window_api::table().gtk_file_chooser_set_current_name)
#define gtk_file_chooser_set_do_overwrite_confirmation (::tamro::window_api::table().gtk_file_chooser_set_do_overwrite_confirmation)
#define gtk_file_filter_add_pattern (::tamro::window_api::table().gtk_file_filter_add_pattern)
#define gtk_file_filter_new (::tamro::window_api::table().gtk_file_filter_new)
#define gtk_file_filter_set_name (::tamro::window_api::table().gtk_file_filter_set_name)
// gtk_init_check is the first of these that run_window calls, and it calls load() before it,
// because until then every slot is null.
#define gtk_init_check (::tamro::window_api::table().gtk_init_check)
#define gtk_main (::tamro::window_api::table().gtk_main)
// The defines need not follow the list's order: each stands alone, and only the set of names has
// to match the list.
#define gtk_events_pending (::tamro::window_api::table().gtk_events_pending)
#define gtk_main_iteration_do (::tamro::window_api::table().gtk_main_iteration_do)
#define gtk_main_level (::tamro::window_api::table().gtk_main_level)
#define gtk_main_quit (::tamro::window_api::table().gtk_main_quit)
#define gtk_message_dialog_new (::tamro::window_api::table().gtk_message_dialog_new)
#define gtk_native_dialog_get_type (::tamro::window_api::table().gtk_native_dialog_get_type)
#define gtk_native_dialog_set_modal (::tamro::window_api::table().gtk_native_dialog_set_modal)
#define gtk_native_dialog_show (::tamro::window_api::table().gtk_native_dialog_show)
#define gtk_page_setup_new (::tamro::window_api::table().gtk_page_setup_new)
#define gtk_page_setup_set_bottom_margin (::tamro::window_api::table().gtk_page_setup_set_bottom_margin)
#define gtk_page_setup_set_left_margin (::tamro::window_api::table().gtk_page_setup_set_left_margin)
#define gtk_page_setup_set_orientation (::tamro::window_api::table().gtk_page_setup_set_orientation)
#define gtk_page_setup_set_paper_size_and_default_margins (::tamro::window_api::table().gtk_page_setup_set_paper_size_and_default_margins)
#define gtk_page_setup_set_right_margin (::tamro::window_api::table().gtk_page_setup_set_right_margin)
#define gtk_page_setup_set_top_margin (::tamro::window_api::table().gtk_page_setup_set_top_margin)
#define gtk_paper_size_free (::tamro::window_api::table().gtk_paper_size_free)
#define gtk_paper_size_new (::tamro::window_api::table().gtk_paper_size_new)
#define gtk_print_settings_new (::tamro::window_api::table().gtk_print_settings_new)
#define gtk_print_settings_set (::tamro::window_api::table().gtk_print_settings_set)
#define gtk_print_settings_set_orientation (::tamro::window_api::table().gtk_print_settings_set_orientation)
#define gtk_print_settings_set_paper_size (::tamro::window_api::table().gtk_print_settings_set_paper_size)
#define gtk_print_settings_set_printer (::tamro::window_api::table().gtk_print_settings_set_printer)
// Because the redirect is object-like, passing gtk_widget_destroy uncalled (as a response handler
// through G_CALLBACK) also yields the pointer loaded into the table.
#define gtk_widget_destroy (::tamro::window_api::table().gtk_widget_destroy)
#define gtk_widget_get_type (::tamro::window_api::table().gtk_widget_get_type)
#define gtk_widget_show (::tamro::window_api::table().gtk_widget_show)
#define gtk_widget_show_all (::tamro::window_api::table().gtk_widget_show_all)
#define gtk_window_get_title (::tamro::window_api::table().gtk_window_get_title)
#define gtk_window_get_type (::tamro::window_api::table().gtk_window_get_type)
#define gtk_window_maximize (::tamro::window_api::table().gtk_window_maximize)
#define gtk_window_new (::tamro::window_api::table().gtk_window_new)
#define gtk_window_set_default_size (::tamro::window_api::table().gtk_window_set_default_size)
#define gtk_window_set_geometry_hints (::tamro::window_api::table().gtk_window_set_geometry_hints)
#define gtk_window_set_title (::tamro::window_api::table().gtk_window_set_title)
// Used by the JSC_CONTEXT cast that holds a message's context until its reply is sent.
#define jsc_context_get_type (::tamro::window_api::table().jsc_context_get_type)
#define jsc_value_get_context (::tamro::window_api::table().jsc_value_get_context)
#define jsc_value_is_string (::tamro::window_api::table().jsc_value_is_string)
#define jsc_value_new_string (::tamro::window_api::table().jsc_value_new_string)
#define jsc_value_to_json (::tamro::window_api::table().jsc_value_to_json)
#define jsc_value_to_string (::tamro::window_api::table().jsc_value_to_string)
// The response headers for the tamro scheme are built with these. The library is reached through
// WebKitGTK's dependencies and is never opened by itself.
#define soup_message_headers_append (::tamro::window_api::table().soup_message_headers_append)
#define soup_message_headers_new (::tamro::window_api::table().soup_message_headers_new)
#define webkit_navigation_action_get_request (::tamro::window_api::table().webkit_navigation_action_get_request)
#define webkit_navigation_action_is_user_gesture (::tamro::window_api::table().webkit_navigation_action_is_user_gesture)
#define webkit_navigation_policy_decision_get_navigation_action (::tamro::window_api::table().webkit_navigation_policy_decision_get_navigation_action)
// Needed by the WEBKIT_NAVIGATION_POLICY_DECISION cast in the navigation policy handler.
#define webkit_navigation_policy_decision_get_type (::tamro::window_api::table().webkit_navigation_policy_decision_get_type)
#define webkit_policy_decision_ignore (::tamro::window_api::table().webkit_policy_decision_ignore)
#define webkit_policy_decision_use (::tamro::window_api::table().webkit_policy_decision_use)
// Print operations are built with these both for the print_window command's dialog and for the
// self-test's print without a dialog.
#define webkit_print_operation_new (::tamro::window_api::table().webkit_print_operation_new)
#define webkit_print_operation_print (::tamro::window_api::table().webkit_print_operation_print)
#define webkit_print_operation_run_dialog (::tamro::window_api::table().webkit_print_operation_run_dialog)
#define webkit_print_operation_set_page_setup (::tamro::window_api::table().webkit_print_operation_set_page_setup)
#define webkit_print_operation_set_print_settings (::tamro::window_api::table().webkit_print_operation_set_print_settings)
// The ref, return_value and unref trio keeps a page's pending reply alive while its command runs
// on another thread, and answers it later on the main thread.
#define webkit_script_message_reply_ref (::tamro::window_api::table().webkit_script_message_reply_ref)
#define webkit_script_message_reply_return_value (::tamro::window_api::table().webkit_script_message_reply_return_value)
#define webkit_script_message_reply_unref (::tamro::window_api::table().webkit_script_message_reply_unref)
#define webkit_security_manager_register_uri_scheme_as_cors_enabled (::tamro::window_api::table().webkit_security_manager_register_uri_scheme_as_cors_enabled)
#define webkit_security_manager_register_uri_scheme_as_secure (::tamro::window_api::table().webkit_security_manager_register_uri_scheme_as_secure)
#define webkit_settings_new (::tamro::window_api::table().webkit_settings_new)
#define webkit_settings_set_enable_developer_extras (::tamro::window_api::table().webkit_settings_set_enable_developer_extras)
#define webkit_settings_set_enable_write_console_messages_to_stdout (::tamro::window_api::table().webkit_settings_set_enable_write_console_messages_to_stdout)
#define webkit_settings_set_javascript_can_open_windows_automatically (::tamro::window_api::table().webkit_settings_set_javascript_can_open_windows_automatically)
#define webkit_uri_request_get_uri (::tamro::window_api::table().webkit_uri_request_get_uri)
#define webkit_uri_scheme_request_finish_error (::tamro::window_api::table().webkit_uri_scheme_request_finish_error)
#define webkit_uri_scheme_request_finish_with_response (::tamro::window_api::table().webkit_uri_scheme_request_finish_with_response)
#define webkit_uri_scheme_request_get_path (::tamro::window_api::table().webkit_uri_scheme_request_get_path)
#define webkit_uri_scheme_request_get_uri (::tamro::window_api::table().webkit_uri_scheme_request_get_uri)
#define webkit_uri_scheme_response_new (::tamro::window_api::table().webkit_uri_scheme_response_new)
#define webkit_uri_scheme_response_set_content_type (::tamro::window_api::table().webkit_uri_scheme_response_set_content_type)
#define webkit_uri_scheme_response_set_http_headers (::tamro::window_api::table().webkit_uri_scheme_response_set_http_headers)
#define webkit_uri_scheme_response_set_status (::tamro::window_api::table().webkit_uri_scheme_response_set_status)
#define webkit_user_content_manager_new (::tamro::window_api::table().webkit_user_content_manager_new)
// The with_reply variant is what lets the page await postMessage and get the envelope back as the
// answer.
#define webkit_user_content_manager_register_script_message_handler_with_reply (::tamro::window_api::table().webkit_user_content_manager_register_script_message_handler_with_reply)
#define webkit_web_context_get_security_manager (::tamro::window_api::table().webkit_web_context_get_security_manager)
#define webkit_web_context_new_with_website_data_manager (::tamro::window_api::table().webkit_web_context_new_with_website_data_manager)
#define webkit_web_context_register_uri_scheme (::tamro::window_api::table().webkit_web_context_register_uri_scheme)
#define webkit_web_context_set_preferred_languages (::tamro::window_api::table().webkit_web_context_set_preferred_languages)
#define webkit_web_view_call_async_javascript_function (::tamro::window_api::table().webkit_web_view_call_async_javascript_function)
#define webkit_web_view_call_async_javascript_function_finish (::tamro::window_api::table().webkit_web_view_call_async_javascript_function_finish)
// The snapshot functions and the two cairo ones serve only the self-test's snapshot option.
#define webkit_web_view_get_snapshot (::tamro::window_api::table().webkit_web_view_get_snapshot)
#define webkit_web_view_get_snapshot_finish (::tamro::window_api::table().webkit_web_view_get_snapshot_finish)
// WEBKIT_TYPE_WEB_VIEW, given to g_object_new when the view is built, calls this, and so do the
// WEBKIT_WEB_VIEW casts.
#define webkit_web_view_get_type (::tamro::window_api::table().webkit_web_view_get_type)
#define webkit_web_view_load_uri (::tamro::window_api::table().webkit_web_view_load_uri)
#define webkit_web_view_reload (::tamro::window_api::table().webkit_web_view_reload)
// The redirects end with the list. A GTK, WebKit or GIO function that the window source uses
// without an entry here is called directly, and the executable then has to be linked against its
// library.
#define webkit_website_data_manager_new (::tamro::window_api::table().webkit_website_data_manager_new)
#endif
