# A development minisign key pair for the account stand-in's updates, made once per build
# folder (never committed). The stand-in signs with the secret half; the updater's public key
# setting defaults to the public half, so this build accepts the stand-in's updates.
set(MOKREL_DEV_KEY_DIR ${CMAKE_BINARY_DIR}/devkeys)
set(MOKREL_DEV_UPDATE_KEY ${MOKREL_DEV_KEY_DIR}/update.key)
set(MOKREL_DEV_UPDATER_PUBKEY "")
if(NOT EXISTS ${MOKREL_DEV_UPDATE_KEY})
  find_program(MOKREL_MINISIGN minisign)
  if(MOKREL_MINISIGN)
    file(MAKE_DIRECTORY ${MOKREL_DEV_KEY_DIR})
    execute_process(COMMAND ${MOKREL_MINISIGN} -G -W -p update.pub -s update.key
      WORKING_DIRECTORY ${MOKREL_DEV_KEY_DIR} INPUT_FILE /dev/null
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
    if(NOT _rc EQUAL 0)
      message(WARNING "minisign could not make the development update key")
    endif()
  else()
    message(WARNING "minisign not found: the account stand-in will offer no updates")
  endif()
endif()
if(EXISTS ${MOKREL_DEV_KEY_DIR}/update.pub)
  execute_process(COMMAND base64 -w0 ${MOKREL_DEV_KEY_DIR}/update.pub
    OUTPUT_VARIABLE MOKREL_DEV_UPDATER_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
