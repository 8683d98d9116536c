# The kernel's core sources that the native build and the Windows stand-in
# share; each build adds its own digest, temporary file and written file's
# replacement of the path.
set(QTRELL_KERNEL_SHARED_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/byte_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_file_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_file_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/digested_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failed_answer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_answers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_prompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/format_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_detail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_details.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_changes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_operations.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plain_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plugin_host.cpp
  ${CMAKE_CURRENT_LIST_DIR}/region_decoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shared_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ui_dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/written_file.cpp)

# What the command lines of both hosts share: the address a run starts from,
# chosen by --address or by a function's name.
set(QTRELL_KERNEL_COMMAND_LINE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/address_selection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/function_names.cpp)
