# vantrel_signing_certificate(<cert variable> <key variable>): the PEM certificate and
# key that sign the drivers. They never live in the repository: the user names them by
# VANTREL_SIGNING_CERT and VANTREL_SIGNING_KEY, or they are made on first use in
# VANTREL_SIGNING_DIR (default: ~/.vantrel-signing) and kept there for later builds.
function(vantrel_signing_certificate cert_var key_var)
  if(DEFINED ENV{VANTREL_SIGNING_CERT} AND DEFINED ENV{VANTREL_SIGNING_KEY})
    set(${cert_var} $ENV{VANTREL_SIGNING_CERT} PARENT_SCOPE)
    set(${key_var} $ENV{VANTREL_SIGNING_KEY} PARENT_SCOPE)
    return()
  endif()
  if(DEFINED ENV{VANTREL_SIGNING_DIR})
    set(dir $ENV{VANTREL_SIGNING_DIR})
  else()
    set(dir $ENV{HOME}/.vantrel-signing)
  endif()
  set(cert ${dir}/cert.pem)
  set(key ${dir}/key.pem)
  if(NOT EXISTS ${cert} OR NOT EXISTS ${key})
    file(MAKE_DIRECTORY ${dir})
    file(LOCK ${dir}/.lock)
    if(NOT EXISTS ${cert} OR NOT EXISTS ${key})
      execute_process(
        COMMAND openssl req -x509 -newkey rsa:3072 -nodes -days 3650 -keyout ${key}.new -out ${cert}.new
                -subj "/CN=Vantrel Test Signing" -addext "extendedKeyUsage=codeSigning"
                -addext "keyUsage=critical,digitalSignature"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
      if(NOT result EQUAL 0)
        message(FATAL_ERROR "Cannot make the code-signing certificate in ${dir}:\n${output}")
      endif()
      file(RENAME ${key}.new ${key})
      file(RENAME ${cert}.new ${cert})
    endif()
    file(LOCK ${dir}/.lock RELEASE)
  endif()
  set(${cert_var} ${cert} PARENT_SCOPE)
  set(${key_var} ${key} PARENT_SCOPE)
endfunction()
