object DataTestModule: TDataTestModule
  object TestDB: TDatabase
    Connected = True
    AliasName = 'LibODBC'
    DatabaseName = 'TestDB'
    LoginPrompt = False
    Params.Strings = (
      'USER NAME=libuser'
      'PASSWORD=libpass')
    SessionName = 'Default'
    BeforeConnect = TestDBBeforeConnect
    AfterConnect = TestDBAfterConnect
    Left = 24
    Top = 8
  end
  object qrStored: TQuery
    DatabaseName = 'TestDB'
    SQL.Strings = (
      'select zd_sign from paper.dbo.lib_bkzd'
      'where zd_code = :code')
    Left = 64
    Top = 8
  end
end
