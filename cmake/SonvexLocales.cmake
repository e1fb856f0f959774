# sonvex_locale(TARGET LOCALE) makes LOCALE (such as de_DE.UTF-8) in
# ${sonvex_locale_dir} with localedef as part of the build, so that the tests
# that run under it need no locale installed on the machine: they run with
# LOCPATH=${sonvex_locale_dir} and LC_ALL=LOCALE.
set(sonvex_locale_dir ${CMAKE_BINARY_DIR}/locale)

function(sonvex_locale target locale)
  string(REGEX REPLACE "\\..*$" "" source ${locale})
  string(REGEX REPLACE "^[^.]*\\." "" charmap ${locale})
  add_custom_command(OUTPUT ${sonvex_locale_dir}/${locale}/LC_CTYPE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sonvex_locale_dir}
    COMMAND localedef -i ${source} -f ${charmap} ${sonvex_locale_dir}/${locale}
    COMMENT "Making the locale ${locale} for the tests")
  add_custom_target(${target} ALL DEPENDS ${sonvex_locale_dir}/${locale}/LC_CTYPE)
endfunction()
