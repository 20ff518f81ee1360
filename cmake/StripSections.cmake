# Run by CPack on its staging folder before it packs: strips what a plain `strip` leaves in the programs, the
# compiler's version notes, as Debian's own packaging tools do.
file(GLOB_RECURSE zorv_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS zorv_programs)
    execute_process(COMMAND "${CPACK_ZORV_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot strip ${program}")
    endif()
endforeach()
