#include "windows/host_loader_options.h"

#include <CLI/CLI.hpp>

#include "common/usage_error.h"

namespace loader {
namespace {

// "FIELD=VALUE", split at the first "="; FIELD must not be empty.
std::optional<field_answer> parse_setting(const std::string& text) {
  // "a=b=c" gives field "a" with value "b=c", and "a=" gives an empty value; "=b" and "a" are
  // refused.
  const auto equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return std::nullopt;
  return field_answer{text.substr(0, equals), text.substr(equals + 1)};
}

// The options keep references to `arguments`, so it must stay where it is until parsing is over.
void add_options(CLI::App& app, loader_arguments& arguments) {
  app.add_option("DATABASE", arguments.database, "The database file to load")
      ->required()
      ->type_name("FILE");
  // The native command moves a binary's image with --base; a database file
  // has none, so the option is checked and has no effect, as there.
  app.add_option("--base", "Accepted as the native command does; a database file has no image to move")
      ->type_name("ADDRESS")
      ->check(kernel::address_validator());
  arguments.selection.add_options(app);
  app.add_option("--output", arguments.output,
                 "Write the GDL file here instead of a new temporary file")
      ->type_name("FILE");
  app.add_option_function<std::vector<std::string>>(
         "--set",
         [&arguments](const std::vector<std::string>& texts) {
           // The dereference relies on the check below: CLI11 validates each text before it calls
           // this function, so parse_setting cannot fail here.
           for (const std::string& text : texts) arguments.settings.push_back(*parse_setting(text));
         },
         "Answer one field of the options form (repeatable)")
      ->type_name("FIELD=VALUE")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // An empty string tells CLI11 that the text is valid; any other is the error message.
            return parse_setting(text) ? "" : "expected FIELD=VALUE, got \"" + text + "\"";
          },
          "", "setting"));
  CLI::Option* cancel = app.add_flag("--cancel", arguments.cancel, "Cancel the options form");
  CLI::Option* interactive = app.add_flag(
      "--interactive", arguments.interactive, "Ask for every field of the options form on the terminal");
  // Giving both is a parse error, so the order of the tests in form_mode_of decides nothing.
  cancel->excludes(interactive);
}

std::int32_t form_mode_of(const loader_arguments& arguments) {
  if (arguments.cancel) return STANDIN_FORM_CANCEL;
  if (arguments.interactive) return STANDIN_FORM_INTERACTIVE;
  return STANDIN_FORM_DEFAULTS;
}

// Keeps an option not given (null) apart from one given as an empty text (a pointer to ""). The
// pointer lasts as long as the string inside `text`.
const char* text_or_null(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

parsed_arguments parse_arguments(int argc, char** argv) {
  CLI::App app{"Loads the graph plug-in qtrell.plw as the host does and runs it on the function "
               "at an address of a database file.",
               "qtrell-host"};
  // Options as the native command spells them; on Windows CLI11 would also
  // take "/name", and so misread an absolute path as an option.
  app.allow_windows_style_options(false);
  loader_arguments arguments;
  add_options(app, arguments);
  try {
    // CLI11 reports --help as an exception too. Success derives from ParseError, so it has to be
    // caught first, or help would count as a usage error.
    app.parse(argc, argv);
  } catch (const CLI::Success& shown) {
    // exit prints the help text and returns the status that goes with it, 0.
    return {std::nullopt, app.exit(shown)};
  } catch (const CLI::ParseError& failure) {
    return {std::nullopt, kernel::report_usage_error(failure.what())};
  }
  return {std::move(arguments), 0};
}

standin_request request_for(const loader_arguments& arguments,
                            std::vector<standin_setting>& settings) {
  settings.clear();
  // Bound by reference because the pointers stored must lead into `arguments`; those into a copy
  // would dangle after each round.
  for (const field_answer& answer : arguments.settings) {
    settings.push_back({answer.field.c_str(), answer.value.c_str()});
  }
  const auto& address = arguments.selection.address;
  const auto& function_name = arguments.selection.function_name;
  // Filled by position, so the order must match the fields of standin_request. settings.data() is
  // taken only after the last push_back, as growing the vector moves its elements.
  return standin_request{
      arguments.database.c_str(),
      address ? &*address : nullptr,
      text_or_null(function_name),
      text_or_null(arguments.output),
      settings.data(),
      static_cast<std::int32_t>(settings.size()),
      form_mode_of(arguments),
  };
}

}  // namespace loader
