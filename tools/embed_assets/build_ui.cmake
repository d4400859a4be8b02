# Runs the front-end build into OUT_DIR (cmake -DUI_DIR=... -DOUT_DIR=... -DSTAMP=... -P build_ui.cmake).
# Installs the front end's modules from the lock file first when they are missing, so a fresh
# checkout builds with nothing but the build command.
if(NOT EXISTS "${UI_DIR}/node_modules/.bin/vite")
  find_program(NPM npm REQUIRED)
  message(STATUS "ui: installing modules (npm ci)")
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ui: npm ci failed")
  endif()
endif()
execute_process(COMMAND ${UI_DIR}/node_modules/.bin/tsc --noEmit -p ${UI_DIR}
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ui: type check failed")
endif()
execute_process(COMMAND ${UI_DIR}/node_modules/.bin/vite build --configLoader runner --logLevel warn
                        --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ui: vite build failed")
endif()
file(TOUCH ${STAMP})
