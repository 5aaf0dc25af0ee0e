/*
 * Builds the tool descriptions as JSON values, from the smallest piece up: a property, a set of
 * properties, then a whole tool with its input schema and annotations. The tools that filter
 * meetings start from the same shared properties and add their own before handing them over.
 * Nothing is cached, so each call builds a fresh value that the caller owns. The schemas only
 * describe the arguments; no argument is checked here.
 */
#include "4_product/mcp/server/catalogue.hpp"

namespace kvisl::mcp {

using base::json::Value;

namespace {

Value property(std::string_view type, std::string_view description) {
  Value p = Value::object();
  p.set("type", Value(type));
  p.set("description", Value(description));
  return p;
}

// The default is a statement to the client. Leaving the argument out must mean false to the code
// that runs the tool too, or the schema misleads.
Value boolean_default_false(std::string_view description) {
  Value p = property("boolean", description);
  p.set("default", Value(false));
  return p;
}

// The properties list_meetings and search_meetings share.
Value filter_properties() {
  // Each caller gets its own object, so the "query" that one tool adds does not show up in the
  // other.
  Value props = Value::object();
  props.set("from", property("string", "First day, YYYY-MM-DD (local time, inclusive)."));
  props.set("to", property("string", "Last day, YYYY-MM-DD (inclusive)."));
  props.set("folder", property("string", "Only meetings in this folder (id or name, see list_folders)."));
  Value limit = property("integer", "Most results (default 20).");
  // The bounds 1 and 100 are schema keywords, while the default of 20 stands only in the
  // description text.
  limit.set("minimum", Value(1));
  limit.set("maximum", Value(100));
  props.set("limit", std::move(limit));
  return props;
}

Value tool(std::string_view name, std::string_view title, std::string_view description, Value properties,
           std::initializer_list<std::string_view> required) {
  Value schema = Value::object();
  schema.set("type", Value("object"));
  schema.set("properties", std::move(properties));
  // A misspelt argument, such as "folders" for "folder", does not fit the schema.
  schema.set("additionalProperties", Value(false));
  // With nothing required the key is left out altogether, as for list_meetings and list_folders;
  // get_meeting gets ["id"].
  if (required.size() > 0) {
    Value names = Value::array();
    for (auto r : required) names.as_array().emplace_back(r);
    schema.set("required", std::move(names));
  }
  // These hints are the same for every tool built here. A tool that changes data could not go
  // through this function as it stands.
  Value annotations = Value::object();
  annotations.set("title", Value(title));
  annotations.set("readOnlyHint", Value(true));
  annotations.set("destructiveHint", Value(false));
  annotations.set("idempotentHint", Value(true));
  annotations.set("openWorldHint", Value(false));
  Value t = Value::object();
  t.set("name", Value(name));
  t.set("title", Value(title));
  t.set("description", Value(description));
  t.set("inputSchema", std::move(schema));
  t.set("annotations", std::move(annotations));
  // Properties arrive in the order they were set, such as from, to, folder, limit, query. This is
  // the one place that sorts them, giving folder, from, limit, query, to, so additions to the
  // helpers need no order of their own.
  t.sort_keys();
  return t;
}

}  // namespace

Value mcp_tool_catalogue() {
  Value list_props = filter_properties();
  // Optional here, since the list also works without words; search_meetings has a "query" too but
  // names it as required.
  list_props.set("query", property("string", "Words that must be in the title or the participant names."));

  Value get_props = Value::object();
  get_props.set("id", property("string", "The meeting id from list_meetings or search_meetings."));
  get_props.set("include_transcript", boolean_default_false("Also return the transcript (long)."));

  Value search_props = filter_properties();
  search_props.set("query", property("string", "The words to find."));
  search_props.set("in_transcript", boolean_default_false("Also search the transcripts."));

  Value tools = Value::array();
  tools.as_array().push_back(tool(
      "list_meetings", "List meetings",
      "List the user's meetings recorded with Kvisla, newest first: title, start time, duration, participants, folder "
      "and a short summary. Filter by date range, folder, or words in the title or participant names.",
      std::move(list_props), {}));
  tools.as_array().push_back(tool(
      "get_meeting", "Get meeting notes",
      "Get one meeting's notes: title, time, duration, participants, summary, decisions, tasks (with owner and due "
      "date) and main points, each with the time in the meeting and the quote it rests on. The full transcript only "
      "when include_transcript is true.",
      std::move(get_props), {"id"}));
  tools.as_array().push_back(tool(
      "search_meetings", "Search meetings",
      "Search the meeting notes (title, participants, summary, decisions, tasks, main points) for words; every word "
      "must match. Returns the matching meetings with the matching lines. Set in_transcript to search the "
      "transcripts too.",
      std::move(search_props), {"query"}));
  tools.as_array().push_back(tool("list_folders", "List folders",
                                  "List the user's meeting folders with the number of meetings in each. Use a "
                                  "folder's id or name as the folder filter.",
                                  Value::object(), {}));
  return tools;
}

}  // namespace kvisl::mcp
