#include "flight_options.h"

#include "host_error.h"
#include "options.h"

namespace gauge::cli {

FlightColumnMap ColumnMap(const std::string& word) {
  // The last '=' splits: a column's name may hold one, an id never does.
  const size_t eq = word.rfind('=');
  if (eq == std::string::npos || eq == 0) Usage("--column wants NAME=ID or NAME=ID*FACTOR, got '" + word + "'");
  const std::string target = word.substr(eq + 1);
  const size_t star = target.find('*');
  FlightColumnMap map{word.substr(0, eq), VariableId(target.substr(0, star), "--column " + word + ": the variable id")};
  if (star != std::string::npos) map.factor = Number(target.substr(star + 1), "--column " + word + ": the factor");
  return map;
}

void AddFlightOptions(CLI::App& app, FlightOptions& options) {
  app.add_option("--time", options.time_column, "a CSV's column of times in seconds (default: time_s)")->type_name("NAME");
  app.add_option_function<std::vector<std::string>>(
         "--column",
         [&options](const std::vector<std::string>& words) {
           for (const std::string& word : words) {
             const FlightColumnMap map = ColumnMap(word);
             for (const FlightColumnMap& other : options.columns)
               if (other.id == map.id) Usage("--column maps two columns to variable " + std::to_string(map.id));
             options.columns.push_back(map);
           }
         },
         "read a CSV's column NAME into host variable ID, times FACTOR; repeat for more columns")
      ->type_name("NAME=ID[*FACTOR]")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
}

}  // namespace gauge::cli
