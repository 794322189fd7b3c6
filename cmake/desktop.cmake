# The desktop executable `hushgate`: the shell (Qt), the tray and F11 key, the application object
# and the embedded front end.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets WebEngineWidgets WebChannel Network Svg)
find_package(nlohmann_json 3 REQUIRED)

add_subdirectory(shell)
add_subdirectory(config)

# The front end built by `npm run build`; until it exists, a placeholder page keeps the C++
# build independent of npm. The glob runs again at build time, so a rebuilt dist is picked up.
file(GLOB_RECURSE frontend_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frontend/dist/*)
if(EXISTS ${PROJECT_SOURCE_DIR}/frontend/dist/index.html)
  set(frontend_root ${PROJECT_SOURCE_DIR}/frontend/dist)
else()
  set(frontend_root ${PROJECT_SOURCE_DIR}/shell/placeholder)
  file(GLOB_RECURSE frontend_files ${frontend_root}/*)
endif()

hushgate_add_test(desktop-tests
  SOURCES
    shell/assets_test.cpp shell/navigation_test.cpp shell/bridge_test.cpp
    config/systray/systray_test.cpp config/windowkeys/windowkeys_test.cpp
    config/windowkeys/f11-poller_test.cpp config/settings/settings_test.cpp
  LIBS hushgate-shell hushgate-systray hushgate-windowkeys hushgate-settings
  LABEL desktop)

# A bare web view loading a one-line page: the floor the start-up measurement compares with.
if(HUSHGATE_BENCHMARKS)
  add_executable(bare-webview bench/bare-webview.cpp)
  set_target_properties(bare-webview PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(bare-webview PRIVATE Qt6::Widgets Qt6::WebEngineWidgets)
endif()

add_executable(hushgate main.cpp app.cpp app.hpp enforcement-service.hpp)
set_target_properties(hushgate PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
if(TARGET hushgate-hosts-writer)
  add_dependencies(hushgate hushgate-hosts-writer)
endif()
target_link_libraries(hushgate PRIVATE
  hushgate-shell hushgate-systray hushgate-windowkeys hushgate-settings hushgate-core
  hushgate-website hushgate-software hushgate-bridge-codec Qt6::Svg nlohmann_json::nlohmann_json)
# On Linux the lists go to hushgated when it answers; elsewhere the app enforces them itself.
if(TARGET hushgate-service-client)
  target_sources(hushgate PRIVATE enforcement-service-linux.cpp)
  target_link_libraries(hushgate PRIVATE hushgate-service-client)
else()
  target_sources(hushgate PRIVATE enforcement-service-none.cpp)
endif()
qt_add_resources(hushgate frontend PREFIX /frontend BASE ${frontend_root} FILES ${frontend_files})
# The window's icon is the logo the page shows, the same file.
set_source_files_properties(${PROJECT_SOURCE_DIR}/frontend/public/app-logo.png
  PROPERTIES QT_RESOURCE_ALIAS app-logo.png)
qt_add_resources(hushgate icons PREFIX /icons BASE ${PROJECT_SOURCE_DIR}/shell/icons
  FILES ${PROJECT_SOURCE_DIR}/frontend/public/app-logo.png ${PROJECT_SOURCE_DIR}/shell/icons/tray-icon.png)
